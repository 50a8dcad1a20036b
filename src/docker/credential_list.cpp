// Docker's `list`: which registries this helper answers for, with the user name
// it hands out. Credentials are made on demand, so the registries are those
// Docker's configuration sends here.
#include <filesystem>
#include <string>

#include "doc/json.hpp"
#include "docker/docker_config.hpp"
#include "docker/helper_link.hpp"
#include "docker/register.hpp"
#include "sys/directories.hpp"

namespace nv::docker {

int handleCredentialList(const Deps& deps) {
  doc::Map listed;
  std::string home = deps.world.env->Get("HOME").value_or("");
  // Docker parses whatever is printed: an unreadable configuration lists nothing
  // rather than breaking the caller.
  if (!home.empty()) {
    if (auto config = readDockerConfig(sys::JoinPath(home, ".docker") / "config.json")) {
      for (const auto& entry : config->CredHelpers)
        if (entry.value.is_string() && entry.value.as_string() == kHelperKey)
          listed.append(entry.key.view(), doc::Value("oauth"));
    }
  }
  auto text = doc::ToJson(doc::Value(std::move(listed)), doc::JsonWriteOptions{.escape_html = true, .sort_keys = true});
  deps.world.streams->out->Write((text ? *text : std::string("{}")) + "\n");
  return 0;
}

}  // namespace nv::docker
