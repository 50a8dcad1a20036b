// The number forms of number_format.cpp as raw writers, for the JSON writer's
// own output buffer. Internal; json.hpp has the public Append* forms.
#pragma once

namespace nv::doc {

/// Longest text either form writes ("-0.0000012345678901234567" and the like).
inline constexpr int kMaxNumberText = 32;

/// Writes the AppendJsonNumber text of d at p; returns the end.
char* WriteJsonNumber(char* p, double d);
/// Writes the AppendShortNumber text of d at p; returns the end.
char* WriteShortNumber(char* p, double d);

}  // namespace nv::doc
