// Docker's config.json as Docker and the user left it, and the line Docker
// writes to the credential helper's standard input (both: the input).
// Properties: configuring our helper for a registry changes only that entry
// of credHelpers; every other member, auths and the other helpers keep their
// values, numbers digit for digit, and the written file reads back to the
// record it came from. The registry line is the input's first line (without
// CR LF), the organisation id taken from it is its first label and a real id,
// and the profile chosen for it names that organisation.
#include <string>

#include "auth/token.hpp"
#include "config/store.hpp"
#include "doc/json.hpp"
#include "docker/docker_config.hpp"
#include "docker/organization.hpp"
#include "docker/register.hpp"
#include "fuzz_check.hpp"
#include "fuzz_files.hpp"
#include "io/line_reader.hpp"
#include "io/reader.hpp"

namespace {

using nv::doc::Value;
using nv::fuzz::SameDoc;
using nv::fuzz::Show;

constexpr std::string_view kHost = "0a1b2c3d-0000-4000-8000-000000000001.eu.nvrg.norvane.cloud";

const nv::doc::JsonReadOptions kExact{.keep_number_text = true};

void CheckConfigMerge(std::string_view text) {
  const std::filesystem::path file = nv::fuzz::ScratchDir() / "docker" / "config.json";
  nv::fuzz::WriteWhole(file, text);
  auto config = nv::docker::readDockerConfig(file);
  if (!config) return;
  auto before = nv::doc::ParseJson(text, kExact);
  FUZZ_CHECK(before.has_value(), "a file that is not JSON was read as a Docker configuration");

  config->CredHelpers.set(kHost, Value("norvane"));
  auto written = nv::docker::EncodeDockerConfig(*config);
  FUZZ_CHECK(written.has_value(), "a configuration read cannot be written: " + written.error().text());
  auto after = nv::doc::ParseJson(*written, kExact);
  FUZZ_CHECK(after.has_value() && after->is_map(), "the written file is not a JSON object: " + *written);

  if (before->is_map()) {
    for (const auto& m : before->as_map()) {
      std::string_view k = m.key.view();
      const Value* now = after->find(k);
      if (k == "credHelpers") continue;
      if (k == "auths" && (m.value.is_null() || m.value.size() == 0) && now == nullptr) continue;  // nothing in it
      // Only the last of a repeated member counts, for Docker as for us.
      if (before->find(k) != &m.value) continue;
      FUZZ_CHECK(now != nullptr && Show(m.value) == Show(*now),
                 "member " + m.key.str() + " was " + Show(m.value) + ", is " + (now ? Show(*now) : "missing"));
    }
    if (const Value* helpers = before->find("credHelpers"); helpers != nullptr && helpers->is_map()) {
      const Value* now = after->find("credHelpers");
      FUZZ_CHECK(now != nullptr, "credHelpers was dropped");
      for (const auto& m : helpers->as_map()) {
        if (m.key.view() == kHost || helpers->find(m.key.view()) != &m.value) continue;
        const Value* kept = now->find(m.key.view());
        Value want = m.value.is_null() ? Value("") : m.value;
        FUZZ_CHECK(kept != nullptr && *kept == want, "the helper of " + m.key.str() + " changed");
      }
    }
  }
  nv::fuzz::WriteWhole(file, *written);
  auto reread = nv::docker::readDockerConfig(file);
  FUZZ_CHECK(reread.has_value(), "our own file does not read: " + reread.error().text());
  auto rewritten = nv::docker::EncodeDockerConfig(*reread);
  FUZZ_CHECK(rewritten.has_value() && *rewritten == *written, "written twice differs:\n" + *written);
}

void CheckRegistryLine(std::string_view input) {
  nv::io::StringReader in{std::string(input)};
  auto line = nv::io::ReadFirstLine(in, nv::docker::kMaxCredentialLineBytes);
  std::string_view want = input.substr(0, input.find('\n'));
  if (want.ends_with('\r')) want.remove_suffix(1);
  if (!line) {
    FUZZ_CHECK(input.empty() || want.size() + 1 > nv::docker::kMaxCredentialLineBytes,
               "no line read: " + line.error().text());
    return;
  }
  FUZZ_CHECK(*line == want, "read the line \"" + *line + "\", sent \"" + std::string(want) + "\"");

  std::string org = nv::docker::parseOrgIDFromHost(*line);
  if (org.empty()) return;
  // The id is the host's first label: the whole host when it has no dot.
  FUZZ_CHECK(nv::docker::IsOrganizationID(org) && (*line == org || line->starts_with(org + ".")),
             "the id " + org + " from " + *line);

  static nv::config::Store credentials;
  static const bool filled = [] {
    auto profiles = nv::doc::ParseJson(R"({"profiles":{
      "b":{"organization_id":"0a1b2c3d-0000-4000-8000-000000000001"},
      "a":{"organization_id":"0a1b2c3d-0000-4000-8000-000000000001"},
      "c":{"organization_id":"00000000-0000-4000-8000-00000000000c"},
      "d":{"organization_id":null}, "e":"not a profile"}})");
    credentials.SetFileValues(std::move(*profiles));
    return true;
  }();
  (void)filled;
  nv::auth::AuthWorld world;
  world.credentials = &credentials;
  std::string profile = nv::docker::findProfileByOrgID(world, org);
  if (profile.empty()) return;
  auto id = credentials.GetString("profiles." + profile + ".organization_id");
  FUZZ_CHECK(id == org, "profile " + profile + " belongs to " + id + ", not " + org);
  FUZZ_CHECK(org != "0a1b2c3d-0000-4000-8000-000000000001" || profile == "a", "not the first name in order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = nv::fuzz::AsText(data, size);
  CheckConfigMerge(text);
  CheckRegistryLine(text);
  return 0;
}
