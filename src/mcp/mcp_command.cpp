/*
 * Adds the `mcp` subcommand: a help page, a step that renews the token, then the bridge, which
 * serves standard input to its end. If the renewal fails, the run ends with that error and no
 * message is read. The command's closures hold references to `rt` and `auth`, so both must outlive
 * the command tree.
 */
#include "mcp/mcp_command.hpp"

#include "mcp/bridge.hpp"
#include "output/console_writer.hpp"

namespace nv::mcp {

namespace {

// The text must not contain a closing parenthesis followed by a double quote, which would end the
// literal.
constexpr std::string_view kLongHelp = R"(# Start an MCP server

`norvane mcp` starts a Model Context Protocol (MCP) server on standard input and
output. It bridges an MCP client (a desktop assistant or a coding agent) to the
Norvane API: it reads JSON-RPC messages from standard input, one per line,
forwards each one to the API with the active profile's token, and writes the
answer to standard output.

The tools come from the server, not from this program: listing and inspecting
clusters, read-only Kubernetes queries, and support tickets.

## Client configuration

With the `default` profile (create it with `norvane auth add-profile` and run
one command that logs in first, because the bridge refreshes the profile's
token when it starts):

```json
{
  "mcpServers": {
    "norvane": {
      "command": "norvane",
      "args": ["mcp"]
    }
  }
}
```

With another profile, named before `mcp` with the global `--profile` flag:

```json
{
  "mcpServers": {
    "norvane": {
      "command": "norvane",
      "args": ["--profile", "staging", "mcp"]
    }
  }
}
```

Headless, without a profile file: pass an access token's id and secret in the
environment.

```json
{
  "mcpServers": {
    "norvane": {
      "command": "norvane",
      "args": ["mcp"],
      "env": {
        "NORVANE_ACCESS_TOKEN_ID": "<token id>",
        "NORVANE_ACCESS_TOKEN_SECRET": "<token secret>"
      }
    }
  }
}
```

`NORVANE_SERVER` and `NORVANE_AUTH_SERVER` select a non-default environment.
)";

}  // namespace

void Register(cli::Command& root, const api::Runtime& rt, auth::AuthRegistry& auth) {
  auto cmd = std::make_unique<cli::Command>("mcp", "Start MCP server");
  // Without a renderer in the runtime the page is shown as its Markdown source.
  cmd->long_desc = rt.markdown ? rt.markdown(kLongHelp) : std::string(kLongHelp);
  cmd->args = cli::ArbitraryArgs();
  cmd->pre_run = [&auth](cli::Command& c, const cli::Args& args) { return auth.SilentTokenRefresh(c, args); };
  cmd->run = [&rt](cli::Command& c, const cli::Args&) -> Status {
    // Set before serving, so that a failed read is reported without the usage text.
    c.silence_usage = true;
    // The bridge's own log, at info level whatever --verbose says: its start,
    // its end and every message it could not deliver.
    output::ConsoleSink sink(output::ConsoleWriter{rt.streams->err, !rt.streams->color});
    // The logger points to `sink` and the bridge refers to `log`; both live until Serve returns.
    // The log goes to standard error because standard output carries the answers.
    output::Logger log(&sink);
    log.SetLevel(output::Level::Info);
    return Bridge(rt, log).Serve(*rt.streams->in);
  };
  root.AddCommand(std::move(cmd));
}

}  // namespace nv::mcp
