#include "agents/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "doc/json.hpp"
#include "sys/file_io.hpp"

namespace nv::agents {
namespace {

bool Blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

Status WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(std::to_string(errno));
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

Result<doc::Map> readJSONObject(const std::string& path) {
  auto text = sys::ReadFileIfExists(path);
  if (!text) return std::unexpected(text.error());
  if (!*text || Blank(**text)) return doc::Map{};
  auto value = doc::ParseJson(**text, doc::JsonReadOptions{.keep_number_text = true});
  if (!value) return Fail(value.error().Wrap(path + " is not valid JSON"));
  if (value->is_null()) return Fail(path + " does not hold a JSON object");
  if (!value->is_map()) return Fail(path + " is not valid JSON: the top-level value is not an object");
  return value->as_map();
}

Status writeJSONObject(const std::string& path, const doc::Map& object) {
  auto target = sys::FollowLinks(path);
  if (!target) return std::unexpected(target.error());
  auto text = doc::ToJson(doc::Value(object), doc::JsonWriteOptions{.indent = 2, .escape_html = false, .sort_keys = true});
  if (!text) return std::unexpected(text.error());
  *text += '\n';

  std::filesystem::path dir = target->parent_path();
  if (dir.empty()) dir = ".";
  if (auto made = sys::MkdirAll(dir, 0755); !made) return made;
  struct stat st;
  mode_t mode = ::stat(target->c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;

  std::string tmp = (dir / ".settings-XXXXXX.json").string();
  int fd = ::mkostemps(tmp.data(), 5, O_CLOEXEC);
  if (fd < 0) return Fail(sys::PathError("open", tmp, errno));
  auto fail = [&](std::string_view op, const std::filesystem::path& p, int err) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(sys::PathError(op, p, err));
  };
  if (auto written = WriteAll(fd, *text); !written) return fail("write", tmp, errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("close", tmp, errno);
  if (::chmod(tmp.c_str(), mode) != 0) return fail("chmod", tmp, errno);
  if (::rename(tmp.c_str(), target->c_str()) != 0) return fail("rename", *target, errno);
  return {};
}

Status writeFile(const std::string& path, std::string_view content) {
  std::filesystem::path p(path);
  if (auto made = sys::MkdirAll(p.parent_path().empty() ? "." : p.parent_path(), 0755); !made) return made;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(sys::PathError("open", path, errno));
  Status written = WriteAll(fd, content);
  int err = written ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return Fail(sys::PathError("write", path, err));
  return {};
}

}  // namespace nv::agents
