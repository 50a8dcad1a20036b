// Printing the one error that ends a run: as text for a person at a
// terminal, or as a JSON or YAML envelope for scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "doc/value.hpp"
#include "errors/cli_error.hpp"
#include "io/writer.hpp"

namespace nv {

/// "yaml" or "json" when the output format (any case) contains it; else text
/// ("") at a terminal and "json" when standard output is piped.
std::string errorFormat(std::string_view output_format, bool stdout_is_terminal);

/// The structured form: {"error": {kind, operation, status, message, request_id, hint}},
/// members in that order, empty ones left out. Body and cause never appear.
doc::Value errorEnvelope(const CLIError& err);

/// Writes the record in the given form ("json", "yaml", anything else text).
void FormatError(const CLIError& err, io::Writer& out, bool verbose, std::string_view form);

/// For commands that speak another program's protocol and print their own fixed
/// messages: the frame adds nothing and ends the run with `exit_code`.
Error AlreadyReported(int exit_code);
/// The exit code an AlreadyReported error (or an error wrapping one) asks for.
std::optional<int> ReportedExitCode(const Error& err);

/// The record an error reports as: the record it is or wraps, else a usage
/// error whose message is the error's text.
CLIError ReportedRecord(const Error& err);

}  // namespace nv
