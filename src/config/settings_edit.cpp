/*
 * Changes or removes one top-level setting in a file that may have been written by hand. JSON is
 * decoded and written anew by EditJson, while YAML, TOML and dotenv are edited line by line in
 * EditLines, which keeps comments and layout. The line editor understands simple assignments, so
 * EditTopLevelSetting decodes the result again and refuses it unless this one setting alone has
 * changed. WriteTopLevelSetting picks the file and runs that edit inside sys::UpdateFile;
 * ReadTopLevelSetting looks the value up in the file FindConfigFile picks.
 */
#include "config/settings_edit.hpp"

#include <vector>

#include "config/cast.hpp"
#include "config/go_text.hpp"
#include "config/key_path.hpp"
#include "doc/json.hpp"
#include "io/ascii.hpp"
#include "sys/file_io.hpp"

namespace nv::config {

namespace {

constexpr size_t kNone = std::string_view::npos;

// Returns nullopt both for a form that is not read and for text that does not parse. `env` is used
// by dotenv alone.
std::optional<doc::Value> Decode(FileFormat format, std::string_view text, const sys::Environment* env) {
  switch (format) {
    case FileFormat::Json: return DecodeJsonSettings(text);
    case FileFormat::Toml: return DecodeTomlSettings(text);
    case FileFormat::Yaml: return DecodeYamlSettings(text);
    case FileFormat::Dotenv: return DecodeDotenvSettings(text, env);
    case FileFormat::Undecodable: break;
  }
  return std::nullopt;
}

std::string_view FormName(FileFormat format) {
  switch (format) {
    case FileFormat::Json: return "JSON";
    case FileFormat::Toml: return "TOML";
    case FileFormat::Yaml: return "YAML";
    case FileFormat::Dotenv: return "dotenv";
    case FileFormat::Undecodable: break;
  }
  return "settings";
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// A dot is not a key character, so a dotted key such as "a.b = 1" is not mistaken for "a":
// ValueStart stops at the dot and finds no separator.
bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
// An empty value is not bare, so Rendered writes it as a pair of quotes.
bool IsBareValue(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v) {
    if (!IsKeyChar(c) && c != '.') return false;
  }
  return true;
}

// The text's lines, each with its line break, so that joining them gives the text back.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line break is kept that way: "a\nb" gives "a\n" and "b".
    size_t next = end == kNone ? text.size() : end + 1;
    lines.emplace_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

std::string_view Body(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Where the value of `line` starts when the line assigns `key` (ASCII case
// ignored; the key bare or quoted), or kNone. YAML keys of the top level start
// at the margin; TOML and dotenv lines may be indented, dotenv's may start with "export".
size_t ValueStart(FileFormat format, std::string_view line, std::string_view key) {
  // For the dotenv line "export KEY=v" and the key "KEY", the scan passes "export" and the blank
  // to 7, the name to 10 and the "=", and returns 11. The character just before the returned
  // position is thus the separator, which EditLines relies on.
  size_t i = 0;
  if (format != FileFormat::Yaml) {
    while (i < line.size() && IsBlank(line[i])) ++i;
  }
  // A blank must follow the word, so keys such as "exported", or "export" itself, are still read
  // as keys.
  if (format == FileFormat::Dotenv && line.substr(i).starts_with("export") && i + 6 < line.size() &&
      IsBlank(line[i + 6])) {
    i += 6;
    while (i < line.size() && IsBlank(line[i])) ++i;
  }
  char quote = 0;
  if (format != FileFormat::Dotenv && i < line.size() && (line[i] == '"' || line[i] == '\'')) quote = line[i++];
  size_t start = i;
  while (i < line.size() && IsKeyChar(line[i])) ++i;
  // A comment or an empty line yields an empty name here and so matches no real key.
  if (!io::EqualFold(line.substr(start, i - start), key)) return kNone;
  if (quote != 0) {
    if (i >= line.size() || line[i] != quote) return kNone;
    ++i;
  }
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i >= line.size()) return kNone;
  const bool separator = format == FileFormat::Yaml   ? line[i] == ':'
                         : format == FileFormat::Toml ? line[i] == '='
                                                      : (line[i] == '=' || line[i] == ':');
  if (!separator) return kNone;
  ++i;
  // "key:value" is a plain scalar in YAML, not a key.
  if (format == FileFormat::Yaml && i < line.size() && !IsBlank(line[i])) return kNone;
  return i;
}

// The comment after a value (" # note"), kept when the value changes.
std::string_view TrailingComment(std::string_view value) {
  // A "#" starts a comment after a blank or directly after the closing quote. In " a#b # note" the
  // first "#" belongs to the value and "# note" is returned.
  size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  size_t after_quote = kNone;
  if (i < value.size() && (value[i] == '"' || value[i] == '\'')) {
    // Within double quotes a backslash takes the next character with it, so an escaped quote does
    // not end the string. That step of two can pass the end, which the check below covers along
    // with a quote that is never closed.
    const char quote = value[i++];
    while (i < value.size() && value[i] != quote) i += (quote == '"' && value[i] == '\\') ? 2 : 1;
    if (i >= value.size()) return {};
    after_quote = ++i;
  }
  for (; i < value.size(); ++i) {
    if (value[i] == '#' && (i == after_quote || (i > 0 && IsBlank(value[i - 1])))) return value.substr(i);
  }
  return {};
}

Result<std::string> Rendered(FileFormat format, const std::string& value) {
  std::string quoted;
  doc::AppendJsonString(quoted, value, false);
  switch (format) {
    case FileFormat::Yaml: {
      // Plain where YAML reads it back as the same string, not a boolean, null or number.
      static constexpr std::string_view kTyped[] = {"true", "false", "yes", "no", "on", "off", "y", "n", "null", "~"};
      bool typed = false;
      for (std::string_view word : kTyped) typed = typed || io::EqualFold(value, word);
      // The first character must be a letter, so text that looks like a number is quoted. "debug"
      // stays plain, while "yes", "1.5" and "a b" get quotes.
      bool plain = IsBareValue(value) && !typed &&
                   ((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z'));
      return plain ? value : quoted;
    }
    case FileFormat::Toml: return quoted;  // a basic string takes JSON's escapes
    case FileFormat::Dotenv:
      // "debug" is written bare and "a b" as 'a b'. A value with a single quote or a line break is
      // refused, as it cannot stand between single quotes.
      if (IsBareValue(value)) return value;
      // Single quotes keep "$" and "\" as they are.
      if (value.find_first_of("'\r\n") == std::string::npos) return "'" + value + "'";
      return Fail("the value cannot be written in the dotenv form");
    case FileFormat::Json:
    case FileFormat::Undecodable: break;
  }
  return quoted;
}

// Writes the whole document anew, so spacing may change but the order of members stays. The first
// member that matches `key` keeps its spelling and takes the value; further matches are dropped:
// setting "server" to "c" in {"Server": "a", "x": 1, "server": "b"} gives {"Server": "c", "x": 1}.
// Without a value all matches are dropped.
Result<std::string> EditJson(std::string_view text, std::string_view key, const std::optional<std::string>& value) {
  auto decoded = DecodeJsonSettings(text);
  if (!decoded) return Fail("it is not valid JSON");
  doc::Map edited;
  bool placed = false;
  for (const auto& m : decoded->as_map()) {
    if (!io::EqualFold(m.key.view(), key)) {
      edited.append(m.key, m.value);
    } else if (value && !placed) {
      edited.append(m.key, doc::Value(*value));
      placed = true;
    }
  }
  if (value && !placed) edited.append(key, doc::Value(*value));
  doc::JsonWriteOptions options;
  options.indent = 2;
  options.sort_keys = false;
  auto written = doc::ToJson(doc::Value(std::move(edited)), options);
  if (!written) return Fail(written.error());
  return *written + "\n";
}

Result<std::string> EditLines(FileFormat format, std::string_view text, std::string_view key,
                              const std::optional<std::string>& value) {
  std::vector<std::string> lines = Lines(text);
  // New and replaced lines take the line ending of the first line; the others are copied with
  // their own.
  const std::string eol = !lines.empty() && lines.front().ends_with("\r\n") ? "\r\n" : "\n";
  std::string rendered;
  if (value) {
    auto r = Rendered(format, *value);
    if (!r) return Fail(r.error());
    rendered = std::move(*r);
  }
  std::vector<std::string> out;
  bool found = false;
  bool in_table = false;  // TOML: past the first [table] header, where keys are no longer top-level
  size_t first_table = kNone;
  for (const std::string& line : lines) {
    std::string_view body = Body(line);
    // From the first header on, lines are copied unchanged, because a key with the same name there
    // belongs to the table.
    if (format == FileFormat::Toml && TrimSpace(body).starts_with("[")) {
      if (!in_table) first_table = out.size();
      in_table = true;
    }
    size_t start = in_table ? kNone : ValueStart(format, body, key);
    if (start == kNone) {
      out.push_back(line);
      continue;
    }
    found = true;
    // Removing a setting means leaving its line out, together with any comment on it.
    if (!value) continue;
    std::string_view comment = TrailingComment(body.substr(start));
    const bool tight = format == FileFormat::Dotenv && body[start - 1] == '=';
    // Keeps the line up to the separator, with the key's spelling and indentation. The YAML line
    // "server: old # main" is cut after "server:" and becomes "server: new # main".
    std::string replaced(body.substr(0, start));
    replaced += (tight ? "" : " ") + rendered;
    if (!comment.empty()) replaced += " " + std::string(comment);
    out.push_back(replaced + eol);
  }
  if (value && !found) {
    std::string added = std::string(key) +
                        (format == FileFormat::Yaml   ? ": "
                         : format == FileFormat::Toml ? " = "
                                                      : "=") +
                        rendered + eol;
    // At the end of a TOML file with tables, the new key would fall into the last table, so it has
    // to go in front of the first one.
    if (first_table != kNone) {
      // Above the first table and the comments that head it.
      size_t at = first_table;
      while (at > 0 && (TrimSpace(Body(out[at - 1])).empty() || TrimSpace(Body(out[at - 1])).starts_with("#"))) --at;
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), added);
    } else {
      // Without this a last line "a=1" and the new "b=2" would run together as "a=1b=2".
      if (!out.empty() && !out.back().ends_with('\n')) out.back() += eol;
      out.push_back(added);
    }
  }
  std::string joined;
  for (const std::string& line : out) joined += line;
  return joined;
}

bool HasTopLevel(const doc::Value& settings, std::string_view key) {
  if (!settings.is_map()) return false;
  for (const auto& m : settings.as_map()) {
    if (io::EqualFold(m.key.view(), key)) return true;
  }
  return false;
}

// Used for failures that stop the edit before any new text is handed over for writing.
Error LeftAsItIs(const std::filesystem::path& file, const std::string& why) {
  return Error::New("settings file " + file.string() + ": " + why + "; it was left as it is");
}

}  // namespace

Result<std::string> EditTopLevelSetting(FileFormat format, std::string_view text, std::string_view key,
                                        const std::optional<std::string>& value, const sys::Environment* env) {
  if (format == FileFormat::Undecodable) return Fail("this form of settings file is not read");
  auto before = Decode(format, text, env);
  if (!before) return Fail("it is not valid " + std::string(FormName(format)));
  auto edited = format == FileFormat::Json ? EditJson(text, key, value) : EditLines(format, text, key, value);
  if (!edited) return edited;

  // The edit is checked by reading it back: exactly this one setting may differ.
  doc::Value want = std::move(*before);
  // The edit matches keys whatever their case, so both sides are folded before the comparison.
  // Different spellings of the same key then count as one setting.
  LowerKeys(want);
  const std::string lkey = AsciiLower(key);
  if (value) {
    // The wanted value is a string, so text that would be read back as a boolean or a number fails
    // the comparison.
    want.as_map().set(lkey, doc::Value(*value));
  } else {
    want.as_map().erase(lkey);
  }
  auto after = Decode(format, *edited, env);
  if (after) LowerKeys(*after);
  // Catches what the line editor cannot see. With a TOML value that spans several lines, for
  // instance, EditLines replaces the first line alone, and the leftover lines fail to decode or
  // show up as a difference.
  if (!after || !(*after == want)) {
    return Fail("its layout around \"" + std::string(key) + "\" is beyond a safe edit; change it by hand");
  }
  return edited;
}

// A missing file, a file that does not load and an absent key all give nullopt, so the caller
// cannot tell them apart.
std::optional<std::string> ReadTopLevelSetting(const std::filesystem::path& dir, std::string_view name,
                                               std::string_view key, const sys::Environment* env) {
  auto found = FindConfigFile(dir, name);
  if (!found) return std::nullopt;
  auto settings = LoadConfigFile(*found, env);
  if (!settings) return std::nullopt;
  LowerKeys(*settings);
  const doc::Value* value = settings->find(AsciiLower(key));
  if (value == nullptr) return std::nullopt;
  return CastToString(*value);
}

Result<std::filesystem::path> WriteTopLevelSetting(const std::filesystem::path& dir, std::string_view name,
                                                   std::string_view key, const std::optional<std::string>& value,
                                                   const sys::Environment* env) {
  auto found = FindConfigFile(dir, name);
  // With no file yet, the setting goes into a new JSON file, "config.json" for the name "config".
  const ConfigFile file = found ? *found : ConfigFile{dir / (std::string(name) + ".json"), FileFormat::Json};
  if (file.format == FileFormat::Undecodable) {
    return Fail(LeftAsItIs(file.path, "this form is not read, so a setting written there would do nothing"));
  }
  if (!value) {
    // Nothing to remove, nothing to write: a file never made stays unmade.
    if (!found) return std::filesystem::path();
    // Checked ahead of the update, so removing an absent key does not rewrite the file, which for
    // JSON could change its layout. The empty path tells the caller that nothing was written. A
    // file that does not load goes on to the edit, which reports the reason.
    auto current = LoadConfigFile(file, env);
    if (current && !HasTopLevel(*current, key)) return std::filesystem::path();
  }
  // A file that does not exist yet is edited as if it held this text. JSON needs an object, since
  // EditJson works on its members.
  const std::string empty = file.format == FileFormat::Json ? "{}" : "";
  auto st = sys::UpdateFile(
      file.path,
      [&](const std::optional<std::string>& current) -> Result<std::string> {
        // Works on the text that UpdateFile passes in, not on the document loaded for the check
        // above, so the edit does not depend on that earlier read.
        auto edited = EditTopLevelSetting(file.format, current.value_or(empty), key, value, env);
        if (!edited) return Fail(LeftAsItIs(file.path, edited.error().text()));
        return edited;
      },
      0600);
  if (!st) return Fail(st.error());
  return file.path;
}

}  // namespace nv::config
