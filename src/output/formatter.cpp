/*
 * Writes a result in the chosen form: the JMESPath query is applied first, then the raw short cuts
 * for strings and lists of scalars, then table, YAML or, for any other format, JSON. Settings are
 * fetched anew at each call, while the compiled query is kept, so CheckSettings, NeededInput and
 * Format share one compilation as long as the query stays the same. FormatJsonList is a shorter
 * way for plain JSON lists and may decline, in which case the caller still needs Format.
 */
#include "output/formatter.hpp"

#include <vector>

#include "doc/json.hpp"
#include "errors/cli_error.hpp"
#include "doc/yaml.hpp"
#include "output/highlight.hpp"
#include "output/jmespath/jmespath.hpp"
#include "output/jmespath/needs.hpp"
#include "output/table.hpp"

namespace nv::output {

namespace {

bool IsPlainScalar(const doc::Value& v) { return v.is_null() || v.is_bool() || v.is_number() || v.is_string(); }

/// Appends a line break unless the text already ends with one, then writes it.
void WriteText(io::Writer& out, std::string text, bool color, Language lang, bool add_newline) {
  if (add_newline && !text.empty() && text.back() != '\n') text.push_back('\n');
  if (color)
    Highlight(text, lang, out);
  else
    out.Write(text);
}

}  // namespace

// The names are collected during the search, so a miss has passed them all and the hint lists the
// full set.
Status CheckOutputFormat(std::string_view format, std::string_view op) {
  std::string valid;
  for (std::string_view f : kOutputFormats) {
    if (format == f) return {};
    if (!valid.empty()) valid += ", ";
    valid += f;
  }
  CLIError err;
  err.Kind = ErrKind::Usage;
  err.Op = std::string(op);
  err.Message = "invalid output format " + Quote(format);
  err.Hint = "Valid formats are: " + valid + ".";
  return Fail(FromRecord(std::move(err)));
}

std::string RawScalarText(const doc::Value& v) {
  switch (v.kind()) {
    case doc::Kind::Null:
      return "null";
    case doc::Kind::Bool:
      return v.as_bool() ? "true" : "false";
    case doc::Kind::Int:
      return std::to_string(v.as_int());
    case doc::Kind::Double: {
      std::string s;
      doc::AppendShortNumber(s, v.as_double());
      return s;
    }
    // Strings and numbers kept as text; Format lets no list or map through to here.
    default:
      return std::string(v.as_string());
  }
}

// The pointer leads into compiled_, so it holds only until a call with another query replaces it.
// A query that fails to compile leaves the cache as it was.
Result<const jmespath::Expression*> DefaultFormatter::Compiled(const std::string& query) const {
  if (!compiled_ || compiled_text_ != query) {
    auto compiled = jmespath::Compile(query);
    if (!compiled) return Fail(compiled.error());
    compiled_ = std::move(*compiled);
    compiled_text_ = query;
  }
  return &*compiled_;
}

std::unique_ptr<doc::JsonShape> DefaultFormatter::NeededInput() const {
  const std::string query = settings_().query;
  if (query.empty()) return nullptr;
  auto compiled = Compiled(query);
  // A bad query is reported by Format, against the whole result.
  return compiled ? jmespath::NeededShape(**compiled) : nullptr;
}

Status DefaultFormatter::CheckSettings() const {
  const std::string query = settings_().query;
  if (query.empty()) return {};
  if (auto compiled = Compiled(query); !compiled) return Fail(compiled.error());
  return {};
}

Status DefaultFormatter::Format(const doc::Value* value) {
  if (value == nullptr) return {};
  // Declared outside the query block because `value` points to it for the rest of the function.
  doc::Value projected;
  const FormatSettings settings = settings_();
  const std::string& query = settings.query;
  if (!query.empty()) {
    auto compiled = Compiled(query);
    if (!compiled) return Fail(compiled.error());
    auto result = jmespath::Search(**compiled, *value);
    if (!result) return Fail(result.error());
    projected = std::move(*result);
    value = &projected;
  }
  const bool raw = settings.raw;
  // A raw string is written exactly, with no line break added.
  if (raw && value->is_string()) {
    out_.Write(value->as_string());
    return {};
  }
  if (raw && value->is_list()) {
    const auto& list = value->as_list();
    bool all_scalars = true;
    for (const auto& e : list) all_scalars = all_scalars && IsPlainScalar(e);
    if (all_scalars) {
      std::string text;
      for (const auto& e : list) {
        text += RawScalarText(e);
        text += '\n';
      }
      out_.Write(text);
      return {};
    }
  }

  const std::string& format = settings.output_format;
  const bool color = color_ && !raw;
  if (format == "table") {
    out_.Write(TableText(*value));
    return {};
  }
  if (format == "yaml") {
    auto text = doc::ToYaml(*value);
    if (!text) return Fail(text.error());
    WriteText(out_, std::move(*text), color, Language::Yaml, !raw);
    return {};
  }
  // WriteJson refuses NaN and infinities (a YAML answer can hold them) before it
  // writes anything, so a failed Format leaves standard output untouched.
  doc::JsonWriteOptions opts;
  opts.indent = raw ? 0 : 2;
  opts.escape_html = false;
  if (color) {
    // Highlighting works on finished text, so the coloured path builds it in memory first; the
    // plain path below writes straight to out_.
    auto text = doc::ToJson(*value, opts);
    if (!text) return Fail(text.error());
    WriteText(out_, std::move(*text), true, Language::Json, true);
    return {};
  }
  if (auto st = doc::WriteJson(*value, out_, opts); !st) return st;
  out_.Write("\n");
  return {};
}

Result<bool> DefaultFormatter::FormatJsonList(std::string& text) {
  // Only where Format would write the whole result as indented, uncoloured JSON.
  const FormatSettings settings = settings_();
  // This false means that nothing was written and `text` is untouched.
  if (!settings.query.empty() || settings.raw || color_ || settings.output_format == "table" ||
      settings.output_format == "yaml")
    return false;
  doc::JsonWriteOptions opts;
  opts.indent = 2;
  opts.escape_html = false;
  auto wrote = doc::WriteJsonListConsuming(text, {}, out_, opts);
  // The line break follows only a list that was written; an error or a false is handed back as it
  // came.
  if (wrote && *wrote) out_.Write("\n");
  return wrote;
}

}  // namespace nv::output
