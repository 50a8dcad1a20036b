/*
 * Builds the JSON text of a write request from a document and a set of flag values. GetBody reads
 * the document from a file or standard input, then assembleBody parses it, lays the flags over it
 * with DeepAssign and encodes the outcome. An empty string stands for no body throughout, so
 * callers must not take it for an error.
 */
#include "api/request_body.hpp"

#include <errno.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/secrets.hpp"
#include "doc/json.hpp"
#include "doc/yaml.hpp"

namespace nv::api {

namespace {

constexpr std::string_view kFullReplaceMessage =
    "this operation replaces the entire resource, so the full desired state must be provided via -f <file> (or -f - "
    "for stdin); flags alone would drop every field you do not set.\n"
    "Tip: fetch the current state, edit it, then pipe it back:\n"
    "  ... describe <id> -o yaml | ... update <id> -f - [--flag value ...]";

Result<std::string> ReadFile(std::string_view path) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return Fail("open " + std::string(path) + ": " + strerror(errno));
  // A directory opens like a file and reads as nothing: said here, or an empty body would be sent.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Fail("read " + std::string(path) + ": is a directory");
  std::ostringstream ss;
  ss << in.rdbuf();
  // Only the file stream is checked. Copying an empty file marks the string stream as failed, yet
  // that is no read error, and the result is simply an empty string.
  if (in.bad()) return Fail("read " + std::string(path) + ": " + strerror(errno));
  return ss.str();
}

// True for an empty string as well, so whitespace piped in counts as no document.
bool IsBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

}  // namespace

Result<std::string> readBodySource(std::string_view file_name, io::Reader& stdin_reader) {
  // An explicit "-" reads standard input even at a terminal, where an empty name would return at
  // once instead of waiting for typing.
  if (file_name == "-") return stdin_reader.ReadAll();
  if (!file_name.empty()) return ReadFile(file_name);
  auto is_terminal = stdin_reader.IsCharDevice();
  if (!is_terminal) return Fail(is_terminal.error());
  if (*is_terminal) return std::string();
  return stdin_reader.ReadAll();
}

void DeepAssign(doc::Map& destination, const doc::Map& source) {
  for (const auto& member : source) {
    doc::Value* existing = destination.find(member.key.view());
    // Both sides must be maps to merge. Laying {"a":{"y":3}} over {"a":{"x":1,"y":2}} gives
    // {"a":{"x":1,"y":3}}, whereas a list replaces the old list whole.
    if (member.value.is_map() && existing != nullptr && existing->is_map()) {
      DeepAssign(existing->as_map(), member.value.as_map());
    } else {
      destination.set(member.key.view(), member.value);
    }
  }
}

Result<std::string> assembleBody(std::string_view content_type, std::string_view document, const doc::Map& flags,
                                 bool full_replace, const output::Logger& log) {
  const bool has_document = !IsBlank(document);
  if (full_replace && !has_document) return Fail(std::string(kFullReplaceMessage));
  doc::Map body;
  if (has_document) {
    constexpr std::string_view kUnparsable = "could not parse request body as YAML or JSON: ";
    auto parsed = doc::ParseYaml(document);
    if (!parsed) return Fail(std::string(kUnparsable) + parsed.error().text());
    if (parsed->is_map()) {
      // The document reaches the API as JSON: what JSON cannot hold (.inf, .nan) is
      // a fault of the document, reported as such.
      if (auto as_json = doc::ToJson(*parsed); !as_json) return Fail(std::string(kUnparsable) + as_json.error().text());
      // The map is moved out only after the JSON check above, which needs the parsed value intact.
      body = std::move(parsed->as_map());
    } else if (!parsed->is_null()) {
      std::string_view kind = doc::Value::KindName(parsed->kind());
      bool vowel = !kind.empty() && std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
      return Fail(std::string(kUnparsable) + "the document is " + (vowel ? "an " : "a ") + std::string(kind) +
                  ", not a mapping");
    }
  }
  // Flags go on last, so they win over the same members of the document.
  DeepAssign(body, flags);
  // A document of {} without flags ends here too, and gives no body rather than an empty object.
  if (body.empty()) return std::string();
  doc::JsonWriteOptions opts;
  opts.escape_html = true;
  doc::Value value(std::move(body));
  auto text = doc::ToJson(value, opts);
  if (!text) return Fail(text.error());
  // The text to send is already encoded, so HideSecretMembers has no effect on the request itself.
  if (log.Enabled(output::Level::Debug)) {
    auto shown = doc::ToJson(HideSecretMembers(value), opts);
    log.Debug().Msg("Request body: " + (shown ? *shown : *text));
  }
  (void)content_type;  // every caller sends JSON
  return text;
}

Result<std::string> GetBody(std::string_view content_type, std::string_view file_name, const doc::Map& flags,
                            bool full_replace, io::Reader& stdin_reader, const output::Logger& log) {
  // The source is read before full_replace is looked at, so a file that cannot be opened is
  // reported as that and not as a missing document.
  auto document = readBodySource(file_name, stdin_reader);
  if (!document) return Fail(document.error());
  return assembleBody(content_type, *document, flags, full_replace, log);
}

}  // namespace nv::api
