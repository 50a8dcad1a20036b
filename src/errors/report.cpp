/*
 * Chooses the form of the final error and writes it. JSON and YAML share one envelope, while the
 * text form is put together here with control characters replaced. The last functions let the
 * caller tell an error that is already printed from one that still needs a record to print.
 */
#include "errors/report.hpp"

#include <algorithm>
#include <cctype>

#include "doc/json.hpp"
#include "doc/utf8.hpp"
#include "doc/yaml.hpp"

namespace nv {

std::string errorFormat(std::string_view output_format, bool stdout_is_terminal) {
  std::string f(output_format);
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // may hold.
  std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return std::tolower(c); });
  // Tested first, so a format containing both words gives "yaml".
  if (f.find("yaml") != std::string::npos) return "yaml";
  if (f.find("json") != std::string::npos) return "json";
  return stdout_is_terminal ? "" : "json";
}

doc::Value errorEnvelope(const CLIError& err) {
  doc::Map body;
  body.append("kind", doc::Value(KindName(err.Kind)));
  if (!err.Op.empty()) body.append("operation", doc::Value(err.Op));
  if (err.Status != 0) body.append("status", doc::Value(err.Status));
  body.append("message", doc::Value(err.headline()));
  if (!err.RequestID.empty()) body.append("request_id", doc::Value(err.RequestID));
  if (!err.Hint.empty()) body.append("hint", doc::Value(err.Hint));
  doc::Map envelope;
  envelope.append("error", doc::Value(std::move(body)));
  return doc::Value(std::move(envelope));
}

namespace {

// Message, body and request id may come from the server: their control
// characters are shown as spaces so that an answer cannot move the cursor,
// colour the terminal or retitle it. Line breaks and tabs are layout and stay.
std::string Visible(std::string_view text) { return doc::utf8::ReplaceControls(text, "\n\t"); }

std::string TextForm(const CLIError& err, bool verbose) {
  std::string out = "Error: " + Visible(err.headline()) + "\n";
  if (!err.Hint.empty()) out += "\n" + err.Hint + "\n";
  // Unlike Visible, this call makes no exception for line breaks and tabs.
  if (!err.RequestID.empty()) out += "\nRequest ID: " + doc::utf8::ReplaceControls(err.RequestID) + "\n";
  if (verbose) {
    if (!err.Op.empty()) out += "\nOperation: " + err.Op + "\n";
    if (err.Cause) out += "Cause: " + Visible(err.Cause->text()) + "\n";
    if (!err.Body.empty()) {
      // Only the view is trimmed, not the record. A body ending in several line feeds is printed
      // with the single one added below.
      std::string_view body = err.Body;
      while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
      out += "Response body:\n";
      out.append(Visible(body));
      out += "\n";
    }
  }
  return out;
}

}  // namespace

void FormatError(const CLIError& err, io::Writer& out, bool verbose, std::string_view form) {
  if (form == "json") {
    doc::JsonWriteOptions opts;
    opts.indent = 2;
    opts.escape_html = true;
    // Sorting would put hint ahead of kind and lose the order in which the envelope was filled.
    opts.sort_keys = false;
    if (auto text = doc::ToJson(errorEnvelope(err), opts)) {
      out.Write(*text);
      // The JSON text lacks a final line feed; the YAML text brings its own.
      out.Write("\n");
      return;
    }
  } else if (form == "yaml") {
    doc::YamlWriteOptions opts;
    opts.sort_keys = false;
    if (auto text = doc::ToYaml(errorEnvelope(err), opts)) {
      out.Write(*text);
      return;
    }
  }
  // Also reached when the JSON or YAML writer yields no text, so that a failed encoding still
  // leaves the user a message.
  out.Write(TextForm(err, verbose));
}

// The exit code travels in the error's status field, where ReportedExitCode reads it back.
Error AlreadyReported(int exit_code) { return Error::Tagged(ErrTag::Reported, "already reported", exit_code); }

std::optional<int> ReportedExitCode(const Error& err) {
  if (const Error* done = err.FindTag(ErrTag::Reported)) return done->status();
  return std::nullopt;
}

// Does not look for the Reported tag, so ask ReportedExitCode first: otherwise the marker itself
// would become a usage error reading "already reported".
CLIError ReportedRecord(const Error& err) {
  if (const CLIError* rec = err.Find<CLIError>()) return *rec;
  CLIError rec;
  rec.Kind = ErrKind::Usage;
  rec.Message = err.text();
  rec.Cause = err;
  return rec;
}

}  // namespace nv
