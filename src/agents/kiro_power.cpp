#include "agents/kiro_power.hpp"

#include <chrono>
#include <optional>
#include <system_error>

#include "agents/confined_dir.hpp"
#include "archive/entry_path.hpp"
#include "archive/tar_gz_reader.hpp"
#include "io/writer.hpp"
#include "sys/file_io.hpp"

namespace nv::agents {

namespace {

constexpr std::string_view kManifest = "plugin.json";
constexpr std::string_view kSkillsPrefix = "skills/";
constexpr auto kDownloadTimeout = std::chrono::seconds(120);

// Where an entry lands in the power, or nullopt when the power does not take it.
// Everything in the repository sits under the archive's top directory, which is
// dropped; of the rest only the two settings files of .kiro-power (at the top of
// the power) and the skills are taken.
std::optional<std::string> PowerPath(std::string_view entry_name) {
  std::string clean = archive::CleanSlashPath(entry_name);
  size_t slash = clean.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string rest = clean.substr(slash + 1);
  if (rest == ".kiro-power/plugin.json") return std::string(kManifest);
  if (rest == ".kiro-power/mcp.json") return "mcp.json";
  if (rest.starts_with(kSkillsPrefix)) return rest;
  return std::nullopt;
}

// Keeps the first kMaxPowerArchive bytes of a download and notes that more came.
class CappedBody final : public io::Writer {
 public:
  void Write(std::string_view chunk) override {
    size_t room = kMaxPowerArchive - text.size();
    if (chunk.size() > room) over_limit = true;
    text.append(chunk.substr(0, room));
  }
  std::string text;
  bool over_limit = false;
};

std::string UnpacksTooLarge(const PowerLimits& limits) {
  return "the archive unpacks to more than " + http::FormatSize(limits.bytes);
}

// The temporary directory goes with the scope, whatever happened in it.
struct RemoveOnExit {
  std::filesystem::path dir;
  ~RemoveOnExit() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

Status extractPower(std::string_view gzip_tar, const std::filesystem::path& dir, const PowerLimits& limits) {
  auto reader = archive::TarGzReader::Open(gzip_tar);
  if (!reader) return std::unexpected(reader.error());
  auto out = ConfinedDir::Open(dir);
  if (!out) return std::unexpected(out.error());
  bool seen_manifest = false;
  bool seen_skills = false;
  uint64_t entries = 0;
  uint64_t budget = limits.bytes;
  for (;;) {
    auto entry = (*reader)->Next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) break;
    if (++entries > limits.entries)
      return Fail("the archive has more than " + std::to_string(limits.entries) + " entries");
    std::optional<std::string> path = PowerPath((*entry)->name);
    if (!path) continue;
    // The cleaning above already folds every ".." into the top directory that is
    // dropped; this check keeps that true should the rules above ever change.
    if (!archive::IsPlainRelativePath(*path))
      return Fail("archive entry " + Quote((*entry)->name) + " escapes the power directory");
    switch ((*entry)->type) {
      case archive::EntryType::File: {
        // The size the entry claims (a sparse one: its whole size, holes and all)
        // is refused up front; what the data turns out to be is counted as written.
        if ((*entry)->size < 0 || static_cast<uint64_t>((*entry)->size) > budget) return Fail(UnpacksTooLarge(limits));
        if (auto st = out->WriteFile(*path, **reader, budget, UnpacksTooLarge(limits)); !st) return st;
        if (*path == kManifest) seen_manifest = true;
        if (path->starts_with(kSkillsPrefix)) seen_skills = true;
        break;
      }
      case archive::EntryType::Directory:
        if (auto st = out->MakeDirs(*path); !st) return st;
        if (path->starts_with(kSkillsPrefix)) seen_skills = true;
        break;
      default:
        // Links and special files: the power is plain files, and a link is how an
        // archive would reach outside the directory. Not made, so not seen either.
        break;
    }
  }
  if (!seen_manifest || !seen_skills) return Fail("the archive has no .kiro-power/plugin.json or skills/");
  return {};
}

Status fetchPower(http::Client& client, const std::string& url, const std::filesystem::path& target) {
  CappedBody body;
  http::Request req{.method = "GET", .url = url};
  req.body_sink = &body;
  req.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kDownloadTimeout);
  // One byte past the cap is enough to know the download is too large: the
  // transfer stops there rather than at the client's own, far larger, limit.
  req.max_body = kMaxPowerArchive + 1;
  auto resp = client.Do(req);
  // Past the cap the client fails the exchange; the part kept is still unpacked
  // below, so that an archive cut off there fails as what it is.
  if (!resp && !body.over_limit) return std::unexpected(resp.error());
  if (resp && resp->status != 200) return Fail("GET " + url + ": " + std::to_string(resp->status) + " " + resp->reason);

  std::filesystem::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  if (auto st = sys::MkdirAll(parent, 0755); !st) return st;
  // Beside the target, so the final step is a rename within one file system;
  // those of set-ups that were killed while unpacking go first.
  auto made = sys::MakeTemporaryDir(parent, ".kiro-");
  if (!made) return std::unexpected(made.error());
  RemoveOnExit temp{*made};

  if (auto st = extractPower(body.text, temp.dir); !st) return st;
  // The first 64 MiB may hold a whole archive with more behind it; a download
  // this size is not the power however it ends.
  if (body.over_limit) return Fail("the archive from " + url + " is larger than " + http::FormatSize(kMaxPowerArchive));

  std::error_code ec;
  std::filesystem::remove_all(target, ec);
  if (ec) return Fail(sys::PathError("remove", target, ec.value()));
  std::filesystem::rename(temp.dir, target, ec);
  if (ec) return Fail(sys::PathError("rename", temp.dir.string() + " " + target.string(), ec.value()));
  return {};
}

}  // namespace nv::agents
