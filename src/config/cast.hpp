// Typed reads of settings. Values arrive from flags, environment variables
// (always text), config files (any type) and program defaults, so every read
// converts; the conversions are those of Go's widely used `cast` library,
// which scripts and users already rely on ("1" is true, " a  b " is a list).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/value.hpp"

namespace nv::config {

/// Text of a scalar: strings as they are, booleans "true"/"false", integers in
/// decimal, floats in plain positional notation with the shortest digits that
/// read back ("0.000001", "1000000000000000000000"); null, lists and maps "".
std::string CastToString(const doc::Value& v);
/// Booleans as they are; numbers true when non-zero; strings through ParseGoBool
/// (anything else false); null, lists and maps false.
bool CastToBool(const doc::Value& v);
/// Integers as they are; floats truncated toward zero; booleans 1/0; strings
/// through ParseGoInt after dropping an all-zero fraction ("10.00"); otherwise 0.
int64_t CastToInt(const doc::Value& v);
/// Numbers as doubles; booleans 1/0; strings through ParseGoFloat; otherwise 0.
double CastToFloat(const doc::Value& v);
/// A list: each element's CastToString; a string: its white-space separated
/// words; another scalar: its text alone; null and maps: empty.
std::vector<std::string> CastToStringSlice(const doc::Value& v);

/// Go's strconv.ParseBool: "1", "t", "T", "TRUE", "true", "True" and their false twins.
std::optional<bool> ParseGoBool(std::string_view s);
/// Go's strconv.ParseInt(s, 0, 64): optional sign, 0x/0o/0b prefixes, a leading 0
/// for octal, "_" between digits; nullopt when malformed or out of range.
std::optional<int64_t> ParseGoInt(std::string_view s);
/// Go's strconv.ParseFloat(s, 64): decimal and hexadecimal (with p exponent)
/// forms, "inf", "infinity", "nan" in any case; nullopt when malformed or out of range.
std::optional<double> ParseGoFloat(std::string_view s);
/// Go's strconv.FormatFloat(d, 'f', -1, 64): "+Inf", "-Inf" and "NaN" for the specials.
std::string FormatGoFloat(double d);

}  // namespace nv::config
