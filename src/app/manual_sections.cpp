/*
 * Builds the hand-written parts of the manual page as markdown text. The exit status section is
 * computed on each call from the error kinds and the interrupt codes, so its numbers follow the
 * functions that define them. The environment and file sections are fixed text, and so is the
 * credential helper's description, so a change to a variable or path elsewhere must be repeated
 * here by hand.
 */
#include "app/manual_sections.hpp"

#include <csignal>
#include <map>

#include "errors/cli_error.hpp"
#include "sys/interrupt.hpp"

namespace nv::app {
namespace {

// One line per exit code, naming the kinds of error that end with it.
std::string ExitStatus() {
  // Several kinds may share one exit code, so names are grouped by code. The ordered map also
  // makes the lines come out in ascending order of code.
  std::map<int, std::string> kinds;
  // Walks the enumerators by number, which needs them to run from 0 without gaps and Protocol to
  // be the last. A kind added after Protocol would be left out of the page.
  for (int k = 0; k <= static_cast<int>(ErrKind::Protocol); ++k) {
    const auto kind = static_cast<ErrKind>(k);
    // The first use of a code creates an empty entry, which is how the next statement knows to
    // leave out the comma. Two kinds A and B with one code give "A, B".
    std::string& names = kinds[KindExitCode(kind)];
    names += (names.empty() ? "" : ", ") + std::string(KindName(kind));
  }
  // Success is no error kind, so its line is written by hand ahead of those from the map.
  std::string text = "- **0**: success.\n";
  for (const auto& [code, names] : kinds) text += "- **" + std::to_string(code) + "**: an error of kind " + names + ".\n";
  // These codes come from the signal numbers and not from an error kind, so the loop above cannot
  // supply them.
  text += "- **" + std::to_string(sys::InterruptExitCode(SIGINT)) + "**, **" +
          std::to_string(sys::InterruptExitCode(SIGTERM)) +
          "**: `clusters add-self-managed-node` stopped by Ctrl-C (SIGINT) or SIGTERM, after stopping the command it "
          "ran on the machine.\n";
  text +=
      "\nWhen standard output is not a terminal, errors are written to standard error as JSON "
      "(`{\"error\": {\"kind\": ...}}`), or in the form `-o` asks for.\n";
  return text;
}

// Markdown, one list item per group of variables. Adjacent literals are joined with nothing
// between them, so each item has to end in its own newline and each broken line needs its own
// space.
constexpr char kEnvironment[] =
    "- `NORVANE_<SETTING>`: any setting, by its name upper-cased with `-` as `_`: `NORVANE_OUTPUT_FORMAT`, "
    "`NORVANE_QUERY`, `NORVANE_RAW`, `NORVANE_VERBOSE`, `NORVANE_PROFILE`, `NORVANE_COLOR`, `NORVANE_NOCOLOR`, "
    "`NORVANE_SERVER`, `NORVANE_AUTH_SERVER`, `NORVANE_OBSERVABILITY_SERVER`, `NORVANE_DOWNLOAD_BASE_URL`, "
    "`NORVANE_AGENTS_RAW_URL`, `NORVANE_KUBECONFIG`, `NORVANE_CONNECT_TIMEOUT`, `NORVANE_STALL_TIMEOUT`, "
    "`NORVANE_MAX_RESPONSE_SIZE`, `NORVANE_REMOTE_COMMAND_TIMEOUT`. They beat the settings file and lose to flags.\n"
    "- `NORVANE_ACCESS_TOKEN_ID`, `NORVANE_ACCESS_TOKEN_SECRET`, `NORVANE_ORGANIZATION_ID`: log in with an access "
    "token without a stored profile (scripts, CI).\n"
    "- `HOME`, `XDG_CONFIG_HOME`, `XDG_CACHE_HOME`: where the files below are.\n"
    "- `NO_COLOR` (not empty): no colour. `TERM=dumb`: no colour and no live display. `CI` (not empty): plain "
    "progress lines instead of the live display.\n"
    "- `SSL_CERT_FILE`, `SSL_CERT_DIR`: the certificate authorities HTTPS trusts; `NO_PROXY` and libcurl's proxy "
    "variables (`HTTPS_PROXY`, `ALL_PROXY`).\n"
    "- `BROWSER`, `DISPLAY`, `WAYLAND_DISPLAY`, `SSH_CONNECTION`: how the browser login is opened, or that the address "
    "is printed to open elsewhere.\n"
    "- `KUBECONFIG`: the kubeconfig `clusters kubeconfig` writes to.\n"
    "- `SSH_AUTH_SOCK`, `SSH_KNOWN_HOSTS`: the agent and known hosts of `clusters add-self-managed-node`.\n"
    "- `PATH`: where the coding agents and the browser are found.\n"
    "- `CLAUDE_CONFIG_DIR`, `COPILOT_HOME`, `COPILOT_AUTO_UPDATE`, `FORCE_AUTOUPDATE_PLUGINS`, "
    "`DISABLE_AUTOUPDATER`, `DISABLE_UPDATES`, `CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC`: the coding agents' own "
    "settings, read to find and update their plugin.\n"
    "- `AI_AGENT`, `AGENT`, `CLAUDECODE`, `CLAUDE_CODE_ENTRYPOINT`, `CODEX_THREAD_ID`, `CODEX_CI`, `CODEX_SANDBOX`, "
    "`CODEX_SANDBOX_NETWORK_DISABLED`, `CODEX_INTERNAL_ORIGINATOR_OVERRIDE`, `COPILOT_CLI`, "
    "`COPILOT_AGENT_SESSION_ID`, `CURSOR_AGENT`, `CURSOR_INVOKED_AS`, `GEMINI_CLI`, `KIRO_SESSION_ID`, "
    "`TERM_PROGRAM`, `ANTIGRAVITY_CLI_ALIAS`, `ANTIGRAVITY_CONVERSATION_ID`, `CLINE_ACTIVE`, `GROK_AGENT`, "
    "`GROK_SESSION_ID`, `OPENCODE`, `OPENCLAW_SHELL`, `HERMES_AGENT`: tell which coding agent runs the program, "
    "for `agents setup` to set up that one.\n";

// The closing paragraph starts with a newline of its own, because markdown needs a blank line to
// end the list before it.
constexpr char kFiles[] =
    "- `~/.config/norvane/config.json`: the settings file (also `.toml`, `.yaml`, `.yml`, `.env`); one that does not "
    "decode is ignored with a warning. Its `profile` names the default profile (`auth use-profile`).\n"
    "- `~/.config/norvane/credentials.json`: the profiles (`auth add-profile`, `auth remove-profile`), mode 600.\n"
    "- `~/.cache/norvane/cache.json`: the tokens of the profiles, mode 600.\n"
    "- `~/.cache/norvane/completion/`: the lists of ids shell completion offered, one file per profile and list, "
    "mode 600; any of them may be removed.\n"
    "- `~/.config/norvane/agents/update-check.json`: when the coding agents' plugin was last checked for updates.\n"
    "- `~/.kube/config`, `~/.docker/config.json`: changed by `clusters kubeconfig` and `auth configure-docker`.\n"
    "\nThe first two folders follow `XDG_CONFIG_HOME` and `XDG_CACHE_HOME` when they are set.\n";

}  // namespace

// Each section owns a copy of its text, so the caller may change or keep the result freely.
std::vector<ManualSection> ProgramManualSections() {
  return {{"EXIT STATUS", ExitStatus()}, {"ENVIRONMENT", kEnvironment}, {"FILES", kFiles}};
}

// Backticks and blank lines are markdown here too. The JSON sample is escaped only for C++, and
// its Secret is left as dots.
std::string CredentialHelperDescription() {
  return "The Docker credential helper for the Norvane Container Registry (NVRG): this program, started as "
         "`docker-credential-norvane` (`norvane auth configure-docker` makes the link and names it in "
         "`~/.docker/config.json`).\n\n"
         "Docker runs it with one verb and the request on standard input. For `get` it reads a registry's host name, "
         "finds the profile of the organization the host names, and answers a short-lived token as "
         "`{\"Username\":\"oauth\",\"Secret\":...}`; no password is stored. `list` answers the registries of the "
         "profiles; `store` and `erase` do nothing, since the credentials are made on demand; `version` prints the "
         "helper's version.\n";
}

}  // namespace nv::app
