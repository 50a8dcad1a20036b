/*
 * Supplies the text of the built-in help pages as raw string literals, returned as views. Literals
 * live as long as the program, so callers may keep the views without copying. The topic table in
 * help.cpp reaches four of the pages through function pointers, and the root help wrapper asks for
 * the introduction directly. The text is not ready to print as it stands: ShowPage has to replace
 * the tokens first. A closing parenthesis followed directly by a double quote would end a literal
 * early, so a page must not contain that pair.
 */
#include "app/help_pages.hpp"

namespace nv::app {

// The pages are Markdown shown as source. "$app", "$APP" and "$config-dir"
// are replaced when shown; "$flags" (config only) by the global-option table.

std::string_view IntroductionPage() {
  // Ends on a heading with nothing below it, because the root help wrapper calls the earlier help
  // function straight after this page and its output becomes that section's body. Text added after
  // the heading would come between the two. The topic names listed here are typed by hand and must
  // match kTopics, or the suggested `help` command would not find its page.
  return R"(# Norvane CLI

Manage your Norvane organization from the command line: clusters, fleets, the container registry, billing, tokens, users and support.

## Getting started

- `$app auth --help`: set up credentials and profiles
- `$app clusters list`: list your clusters
- `$app <group> --help`: explore the commands of a group
- `$app feedback --help`: tell us what works for you and what does not

## Topics

- `$app help config`: where settings come from (options, environment, files)
- `$app help input`: request bodies, named flags and full-replace updates
- `$app help automation`: output formats, errors, exit codes and scripted authentication
- `$app help registry`: authenticate Docker to the container registry

## CLI reference
)";
}

// The page that needs the flag table: the `help` command passes the root to ShowPage for the topic
// named `config` and null for the others. With null, `$flags` would be printed literally.
std::string_view ConfigPage() {
  // The token for the flag table stands alone between blank lines because it becomes several lines
  // with no line break at the end. That table follows the root's persistent flags by itself,
  // whereas the table of settings without an option is hand-written and has to be kept in step
  // with the code. Exit codes 75 and 76 are also listed in AutomationPage, so a change to either
  // belongs in both pages.
  return R"(# CLI Configuration

Configuration comes from these sources, in this order of precedence:

1. Command options
2. Environment variables
3. Configuration files

## Global Command Options

Options are passed on the command line, for example `--verbose`. These options apply to every command:

$flags

## Environment Variables

Every setting can also be given as an environment variable. Variables are upper-case, prefixed with `$APP_` and use `_` instead of `-`. For example, setting `$APP_VERBOSE=1` is the same as passing `--verbose`.

## Configuration Files

Settings can be stored in a JSON, YAML or TOML file. The CLI looks for a file named `config` (such as `config.json`) in `$config-dir`. For example, this `config.json` is the same as passing `--verbose`:

```json
{
  "verbose": true
}
```

## Special Cases

Some settings have no command option; set them as environment variables or in a configuration file:

Name                | Type       | Description
------------------- | ---------- | -----------
`color`             | `bool`     | Force colorized output.
`nocolor`           | `bool`     | Disable colorized output.
`connect-timeout`   | `duration` | Time allowed to connect to the API or auth server, TLS included (default `30s`; `0` for none).
`stall-timeout`     | `duration` | Time a server may send nothing before the request fails (default `2m`; `0` for none). There is no limit on a whole transfer that keeps moving.
`max-response-size` | `size`     | Largest response body accepted, as decoded (default `512MiB`; `0` for none). Units: `KiB`, `MiB`, `GiB`, `KB`, `MB`, `GB`; none means bytes.
`completion-cache-ttl` | `duration` | How long shell completion offers a list of ids it fetched before fetching it again (default `60s`).

The standard `NO_COLOR` environment variable (see https://no-color.org/) disables color when set to any non-empty value. It is equivalent to `nocolor` and overrides `color`. Unlike the settings above, it is read without the `$APP_` prefix.

The color settings affect color only, never the output format or the exit code. For scripts, see `$app help automation`.

Durations are written like `30s`, `1m30s` or `500ms`. A request that hits one of these limits fails as a network error (exit code 75) or, for a response that is too large, a protocol error (exit code 76).
)";
}

std::string_view InputPage() {
  // The backslash at the end of a line in the update example reaches the reader unchanged, since a
  // raw literal does not join lines; in an ordinary literal it would vanish together with the line
  // break. The projection in that example builds a new object holding just `scalingProfile` and
  // `limits`, so read-only fields such as `id` do not reach the update.
  return R"(# CLI Request Input

Input to a command comes from parameters, named flags and a request-body document. Flags are written as `--option=value` or `--option value`.

## Request Body

Write operations take their request body from a YAML or JSON document. There are two ways to give it, and they compose:

- a document through `-f, --filename`: a file path, or `-` for standard input;
- named flags for individual top-level scalar fields, generated from the API schema.

Flags are laid over the document as overrides. Nested objects and arrays have no flags; they come from the document.

## File Uploads

Some operations (support tickets) accept attachments, sent as `multipart/form-data`. Give one file per `--attachments` flag and repeat the flag for more files; the structured fields still come from the document or the named flags:

```sh
$app tickets create-ticket -f ticket.yaml --attachments screenshot.png --attachments logs.txt
```

## Examples

Create a cluster from named flags:

```sh
$app clusters create --name demo --release-channel stable
```

Create a cluster from a document file:

```sh
$app clusters create -f cluster.yaml
```

Create a cluster from a document on standard input:

```sh
cat cluster.yaml | $app clusters create -f -
```

Create a cluster from a document and override one field with a flag:

```sh
$app clusters create -f cluster.yaml --name demo-2
```

## Full-Replace Updates

Update operations replace the entire resource, so they need the complete document through `-f`. Flags alone are rejected, because every field they do not set would be dropped. Flags may still override fields on top of `-f`.

The recommended way is read-modify-write: read the resource, keep only the editable fields with a `-q` projection (read responses also contain read-only fields such as `id`, `status` and timestamps, which updates do not accept), print it with `-o yaml` and pipe it into the update with `-f -`:

```sh
$app clusters fleets describe <cluster-id> <fleet-name> -q '{scalingProfile: scalingProfile, limits: limits}' -o yaml \
  | $app clusters fleets update <cluster-id> <fleet-name> -f -
```

Note: Windows PowerShell and other shells without `<` input redirection should pipe the input instead: `cat input.json | $app command -f -`.
)";
}

std::string_view AutomationPage() {
  // The exit codes here are text only, and changing them does not change what the program returns.
  // Main's return value of 1 for a failed start falls under the unclassified failures. The advice
  // on projections can be seen with an empty list: `[].name` gives an empty list, which a script
  // can loop over, while asking an object for a missing field gives null. The two access-token
  // variables are spelled out and not built from `$APP`, so substitution leaves them alone. In the
  // profile example, `token` is the name given to UseAuth, and the values follow the order of that
  // handler's Keys.
  return R"(# Output, errors & automation

## Output formats

`-o` chooses the output format:

- `auto` (the default): JSON formatted for reading at a terminal, plain machine-readable JSON when piped.
- `json` or `yaml`: always that format, whatever the terminal, so success and error output keep one format. Recommended for scripts.
- `table`: for a human glance. Do not parse it; its columns may change.

`-q` projects results with a JMESPath expression, for example `-q '[].id'`. A query that matches nothing gives `null` rather than an error, so prefer array projections such as `[].name` to assuming a single match.

## Errors & exit codes

Results go to standard output. Errors go to standard error, as a structured object with `kind`, `status`, `request_id` and a `hint`. Scripts should decide by exit code, not by message text:

Code | Meaning
---- | -------
64   | usage error (bad flags or arguments)
66   | not found
75   | temporary failure (safe to retry)
76   | unexpected answer from the server (protocol error)
77   | authentication or permission problem

Any other non-zero code is an unclassified failure.

## Color

Color is used only at a terminal. It is disabled by `NO_COLOR` or the `nocolor` setting (see `$app help config`). Color never changes the format or the exit code.

## Authentication for scripts & CI

For headless, CI or agent use, prefer the environment variables; no profile is needed, and the secret is never part of the command line:

```sh
export NORVANE_ACCESS_TOKEN_ID=...
export NORVANE_ACCESS_TOKEN_SECRET=...
```

When you persist a profile instead, give the secret on standard input or at the interactive prompt:

```sh
$app auth add-profile token my-profile <organization-id> <token-id> --token-secret-stdin
```

Passing the secret as the positional `<token-secret>` still works but warns, because it is visible in the process list and the shell history.
)";
}

std::string_view RegistryPage() {
  // The code blocks are indented by three spaces to stay inside their numbered steps; at the
  // margin they would break up the Markdown list. The profile example gives one value after the
  // profile name, in line with the single key of the `user` handler in RegisterAuth. The
  // executable's name is written literally, and its `docker-credential-` prefix is what
  // RewriteDockerCredentialArgs looks for: `docker-credential-norvane get` is handled as the
  // command `docker-credential-helper get`.
  return R"(# Container Registry

Authenticate Docker to the Norvane Container Registry (NVRG) by using `$app` as a Docker credential helper.

## Setup

1. Add a user profile:

   ```sh
   $app auth add-profile user default <organization-id>
   ```

2. Configure Docker:

   ```sh
   $app auth configure-docker
   ```

   This creates the `docker-credential-norvane` executable (a symbolic link on Unix, a `.cmd` wrapper on Windows) and adds credential-helper entries for your organization's registries to `~/.docker/config.json`.

3. Use `docker pull` and `docker push` as usual, with image names under your organization's regional registry host.

## How it works

Docker runs `docker-credential-norvane get` with the registry host name. The CLI reads the organization id from the host name, finds the matching profile and returns short-lived credentials. No long-lived password is stored.

## Multiple organizations

Add one profile per organization and run `configure-docker` once per profile with `--profile`. The credential helper picks the profile from the organization id in the host name.
)";
}

}  // namespace nv::app
