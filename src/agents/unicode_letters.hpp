// Whether a character is a letter or a digit in any script, as Unicode
// classifies it: an agent's message may begin with a word in French, Russian
// or Chinese just as well as in English.
#pragma once

namespace nv::agents {

/// True for the Unicode letters (general categories L*) and decimal digits (Nd).
bool IsLetterOrDigit(char32_t r);

}  // namespace nv::agents
