// How the YAML writer spells one string: plain where that reads back as the
// same string, else quoted. Internal to the YAML writer; separate so that the
// quoting rules can be tested on their own.
#pragma once

#include <string>
#include <string_view>

namespace nv::doc::yaml {

enum class Style {
  Plain,         // as is
  SingleQuoted,  // 'it''s': the text is fine, but a plain scalar would be cut or misread
  DoubleQuoted,  // "...": reads as another type, or holds characters that need escapes
  Literal,       // |- block: multi-line text that a block keeps exactly
};

/// The style the writer uses for `s`. Keys never get Literal.
Style ChooseStyle(std::string_view s, bool is_key);

/// True when some YAML 1.1 or 1.2 reader would take the plain scalar `s` for
/// something other than a string: null, a boolean (yes/no/on/off/y/n too), a
/// number in any of their notations, a timestamp, or the merge key.
bool ReadsAsNonString(std::string_view s);

/// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?: the float notation
/// readers share (the reader resolves plain scalars with it too).
bool IsFloatLiteral(std::string_view s);

void AppendDoubleQuoted(std::string& out, std::string_view s);
void AppendSingleQuoted(std::string& out, std::string_view s);
/// The block header ("|-", "|" or "|+") and the lines of `s`, each after a
/// line break and `indent` spaces; the final line break is the caller's.
void AppendLiteral(std::string& out, std::string_view s, size_t indent);

}  // namespace nv::doc::yaml
