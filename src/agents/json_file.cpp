#include "agents/json_file.hpp"

#include <utility>

#include "doc/json.hpp"
#include "doc/utf8.hpp"
#include "sys/file_io.hpp"

namespace nv::agents {
namespace {

bool Blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

Result<doc::Map> ParseObject(const std::string& path, const std::optional<std::string>& text) {
  if (!text || Blank(*text)) return doc::Map{};
  // The reader would mend bad bytes into U+FFFD, and the rewrite would then
  // change members that are not ours: such a file is left alone.
  if (!doc::utf8::Valid(*text)) return Fail(path + " is not valid JSON: it holds bytes that are not UTF-8");
  auto value = doc::ParseJson(*text, doc::JsonReadOptions{.keep_number_text = true});
  if (!value) return Fail(value.error().Wrap(path + " is not valid JSON"));
  if (value->is_null()) return Fail(path + " does not hold a JSON object");
  if (!value->is_map()) return Fail(path + " is not valid JSON: the top-level value is not an object");
  // Moved out: a copy walks every level of a deeply nested file on the stack once more.
  return std::move(value->as_map());
}

Result<std::string> Render(const doc::Map& object) {
  auto text =
      doc::ToJson(doc::Value(object), doc::JsonWriteOptions{.indent = 2, .escape_html = false, .sort_keys = true});
  if (!text) return std::unexpected(text.error());
  *text += '\n';
  return text;
}

constexpr unsigned kNewFileMode = 0644;

}  // namespace

Result<doc::Map> readJSONObject(const std::string& path) {
  auto text = sys::ReadFileIfExists(path);
  if (!text) return std::unexpected(text.error());
  return ParseObject(path, *text);
}

Status writeJSONObject(const std::string& path, const doc::Map& object) {
  auto text = Render(object);
  if (!text) return std::unexpected(text.error());
  return sys::ReplaceFile(path, *text, kNewFileMode);
}

Status updateJSONObject(const std::string& path, const std::function<Status(doc::Map&)>& change) {
  return sys::UpdateFile(
      path,
      [&](const std::optional<std::string>& current) -> Result<std::string> {
        auto object = ParseObject(path, current);
        if (!object) return std::unexpected(object.error());
        if (auto changed = change(*object); !changed) return std::unexpected(changed.error());
        return Render(*object);
      },
      kNewFileMode);
}

}  // namespace nv::agents
