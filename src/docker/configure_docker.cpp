// `auth configure-docker`: the helper link, then the organisation's registries
// entered in Docker's config.json. Every check comes before the one write.
#include <string>
#include <vector>

#include "auth/profiles.hpp"
#include "sys/directories.hpp"
#include "sys/file_io.hpp"
#include "docker/docker_config.hpp"
#include "docker/organization.hpp"
#include "docker/register.hpp"

namespace nv::docker {

namespace {

// Docker's protocol wants fixed "error: ..." lines and exit code 1, printed here.
struct CommandOutput {
  io::Writer& out;
  io::Writer& err;
  // Returns the exit code so that configureDocker can print and leave in one statement.
  // OrganizationRegistries ignores the code and returns nullopt instead.
  int Failed(std::string_view line) {
    err.Write("error: " + std::string(line) + "\n");
    return 1;
  }
  int Failed(std::string_view message, const Error& cause) { return Failed(std::string(message) + ": " + cause.text()); }
};

// The organisation's registries: its id in front of each regional host, or the
// reason there are none, already printed.
std::optional<std::vector<std::string>> OrganizationRegistries(const Deps& deps, CommandOutput& io) {
  // A profile without the id and one with an empty id are treated alike.
  auth::Profile profile = auth::GetProfile(deps.world);
  auto it = profile.find("organization_id");
  std::string org = it == profile.end() ? std::string() : it->second;
  if (org.empty()) {
    io.Failed("no organization ID found in current profile");
    io.err.Write("Run 'norvane auth add-profile' first, or specify registries manually\n");
    return std::nullopt;
  }
  // The id becomes the first label of every host, so without this check a profile holding "acme"
  // would put hosts such as "acme.<region>" into Docker's config.
  if (!IsOrganizationID(org)) {
    io.Failed("invalid organization ID format: " + org);
    io.err.Write("Expected UUID format: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n");
    return std::nullopt;
  }
  std::vector<std::string> hosts;
  // Keeps the configured order, which decides the host shown in the pull and push examples.
  for (const std::string& region : deps.world.config->GetStringSlice("registry_servers")) hosts.push_back(org + "." + region);
  if (hosts.empty()) {
    // A profile whose registry_servers is blank: "configured successfully" with
    // nothing configured would leave the user puzzling over Docker's refusals.
    io.Failed("no registry hosts found in registry_servers of the current profile");
    io.err.Write("Set registry_servers in the profile, or specify registries manually\n");
    return std::nullopt;
  }
  return hosts;
}

// hosts must not be empty, because front() is called on it. The caller ensures this: it either has
// registries from the command line or a list that OrganizationRegistries found non-empty.
void PrintSuccess(io::Writer& out, const std::filesystem::path& helper, const std::filesystem::path& file,
                  const std::vector<std::string>& hosts) {
  std::string text = "Docker credential helper configured successfully!\n\n";
  text += "Credential helper created at: " + helper.string() + "\n";
  text += "Docker config updated at: " + file.string() + "\n\n";
  text += "Configured registries:\n";
  for (const std::string& host : hosts) text += "  - " + host + "\n";
  text += "\nYou can now use Docker commands with Norvane Container Registry (NVRG):\n";
  text += "  docker pull " + hosts.front() + "/<image>:<tag>\n";
  text += "  docker push " + hosts.front() + "/<image>:<tag>\n";
  out.Write(text);
}

}  // namespace

// Registries given as arguments are taken as typed, and the profile's organisation is not looked
// at. Returns 0 on success and 1 after any printed error.
int configureDocker(const Deps& deps, const cli::Args& registries) {
  CommandOutput io{*deps.world.streams->out, *deps.world.streams->err};
  std::vector<std::string> hosts(registries.begin(), registries.end());
  if (hosts.empty()) {
    auto found = OrganizationRegistries(deps, io);
    if (!found) return 1;
    hosts = std::move(*found);
  }

  // An unset HOME and an empty one are refused alike, before anything is created under it.
  std::string home = deps.world.env->Get("HOME").value_or("");
  if (home.empty()) return io.Failed("failed to get home directory: $HOME is not defined");

  // Gets the output stream because it may print a note about PATH, which then stands ahead of the
  // success text. The helper is already in place if a later step fails.
  auto helper = ensureCredentialHelper(home, deps.executable, *deps.world.env, io.out);
  if (!helper) return io.Failed("failed to create credential helper", helper.error());

  std::filesystem::path docker_dir = sys::JoinPath(home, ".docker");
  std::filesystem::path file = docker_dir / "config.json";
  // Read before the directory is made and the file written, so a config that does not parse stays
  // as it was.
  auto config = readDockerConfig(file);
  if (!config) return io.Failed("failed to read Docker config", config.error());

  // Replaces an entry for the same host and leaves other hosts with the helpers they have.
  for (const std::string& host : hosts) config->CredHelpers.set(host, doc::Value(kHelperKey));

  // Must come before the write, which needs the directory. It is made private to the user, as
  // Docker's config can hold credentials.
  if (auto st = sys::MkdirAll(docker_dir, 0700); !st) return io.Failed("failed to create .docker directory", st.error());
  if (auto st = writeDockerConfig(file, *config); !st) return io.Failed("failed to write Docker config", st.error());

  // Printed only once the config is written, so no failure is preceded by a success message.
  PrintSuccess(io.out, *helper, file, hosts);
  return 0;
}

}  // namespace nv::docker
