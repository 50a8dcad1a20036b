// The one output pipeline of results: JMESPath projection, raw shortcuts,
// JSON / YAML / table forms, highlighting at a terminal.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "doc/json.hpp"
#include "doc/value.hpp"
#include "result/error.hpp"
#include "io/writer.hpp"
#include "output/jmespath/jmespath.hpp"

namespace nv::output {

class ResponseFormatter {
 public:
  virtual ~ResponseFormatter() = default;
  /// Writes `value` to standard output; nullptr means the command has no result
  /// (nothing is printed). Fails only for a bad query or an unwritable value,
  /// and then nothing has been written.
  virtual Status Format(const doc::Value* value) = 0;
  Status Format(const doc::Value& value) { return Format(&value); }
  /// The part of a result that Format will look at (the query's needs), so a
  /// reader can leave out the rest; nullptr when it needs all of it.
  virtual std::unique_ptr<doc::JsonShape> NeededInput() const { return nullptr; }
  /// Fails as Format would for settings that no result could satisfy (a query
  /// that does not compile), so a command can refuse before it changes anything.
  virtual Status CheckSettings() const { return {}; }
  /// Writes what Format would write for the document a JSON answer holds, when
  /// that is a list written in the plain JSON form, one element at a time: the
  /// document is never built whole and the text is consumed. false, with the
  /// text untouched and nothing written, for any other answer or form; the
  /// reader's error, with nothing written, for a malformed text.
  virtual Result<bool> FormatJsonList(std::string& /*text*/) { return false; }
};

/// What one call of the formatter is asked for.
struct FormatSettings {
  std::string output_format = "auto";  // auto, json, yaml or table
  std::string query;                   // JMESPath; empty for none
  bool raw = false;
};
/// Read afresh at every call, so that profile defaults and the current command's flags apply.
using FormatSettingsFunc = std::function<FormatSettings()>;

class DefaultFormatter final : public ResponseFormatter {
 public:
  DefaultFormatter(bool color, FormatSettingsFunc settings, io::Writer& out)
      : color_(color), settings_(std::move(settings)), out_(out) {}
  Status Format(const doc::Value* value) override;
  std::unique_ptr<doc::JsonShape> NeededInput() const override;
  Status CheckSettings() const override;
  Result<bool> FormatJsonList(std::string& text) override;
  bool color() const { return color_; }

 private:
  // The query compiled once per text: NeededInput and Format both need it.
  Result<const jmespath::Expression*> Compiled(const std::string& query) const;

  bool color_;
  FormatSettingsFunc settings_;
  io::Writer& out_;
  mutable std::string compiled_text_;
  mutable std::optional<jmespath::Expression> compiled_;
};

/// The values of -o/--output-format, in the order help and completion show them.
inline constexpr std::string_view kOutputFormats[] = {"auto", "json", "yaml", "table"};

/// A usage error "invalid output format %q" (hint: the valid formats) unless `format`
/// is exactly one of auto, json, yaml, table. `op` names the operation, may be empty.
Status CheckOutputFormat(std::string_view format, std::string_view op = {});

/// Text of a scalar list element for the raw shortcut ("null", unquoted strings, Go number forms).
std::string RawScalarText(const doc::Value& v);

}  // namespace nv::output
