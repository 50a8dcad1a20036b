// Text for man(7) pages. The help texts are Markdown written for a terminal;
// the man pages carry the same words, so they are turned into roff here rather
// than written twice.
#pragma once

#include <string>
#include <string_view>

namespace nv::manpages {

/// `text` as roff body text: backslashes as \e, hyphens as \- (so options stay
/// plain ASCII hyphen-minus when copied from the rendered page), and \& before
/// a '.' or '\'' that starts a line, which roff would otherwise take for a request.
std::string EscapeRoff(std::string_view text);

/// `text` escaped and in double quotes, as one argument of a request (.TH, .SS).
std::string RoffArgument(std::string_view text);

/// Markdown as roff: paragraphs (.PP), headings (.SS), "- ", "* " and "1. " items (.IP),
/// fenced code blocks, tables and indented lines verbatim (.nf), `code` and **strong** in bold,
/// [text](url) as "text (url)". Everything else is escaped text.
std::string MarkdownToRoff(std::string_view markdown);

}  // namespace nv::manpages
