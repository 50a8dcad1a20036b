// Syntax highlighting for the terminal: JSON and YAML results, the verbose
// HTTP log and the Markdown help pages, in the "cli-dark" style with
// 256-colour ANSI escapes.
#pragma once

#include <string>
#include <string_view>

#include "io/writer.hpp"

namespace nv::output {

enum class Language { Json, Yaml, Http, Markdown };

/// Appends `text` with the "cli-dark" style's 256-colour ANSI escapes around
/// tokens; each coloured token ends with a reset "\x1b[0m". Removing the escapes
/// gives back `text` byte for byte, whatever it holds (broken syntax, invalid
/// UTF-8, NUL bytes). A coloured token never spans a line break, so callers may
/// prefix lines of the result without colouring the prefix.
void Highlight(std::string_view text, Language lang, std::string& out);
/// The same, handed to `out` in chunks of about 64 KiB, for big outputs.
void Highlight(std::string_view text, Language lang, io::Writer& out);

/// Markdown shown as source: with colour off the text unchanged; with colour on
/// highlighted (headings keep their "#" marks, code spans their backquotes).
std::string Markdown(std::string_view text, bool color);

}  // namespace nv::output
