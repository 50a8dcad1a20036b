// Text forms of flag values, read and written the way Go's strconv, time and
// encoding/csv packages do. Scripts written against the Go flag library pass
// "0x1F", "1_000", "1h30m" or "a,\"b,c\"" and expect the same answers and
// the same error texts from us.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result/error.hpp"

namespace nv::cli {

/// strconv.ParseBool: 1 t T TRUE true True / 0 f F FALSE false False.
Result<bool> ParseGoBool(std::string_view s);
/// strconv.ParseInt(s, 0, 64): sign, 0x/0o/0b/leading-0 prefixes, '_' between digits.
Result<int64_t> ParseGoInt(std::string_view s);
/// strconv.ParseFloat(s, 64): decimal and hex (with p exponent) forms, inf, nan, '_' separators.
Result<double> ParseGoFloat(std::string_view s);
/// time.ParseDuration: "300ms", "-1.5h", "2h45m", units ns us µs ms s m h; "0" alone needs no unit.
Result<std::chrono::nanoseconds> ParseGoDuration(std::string_view s);

/// strconv.FormatFloat(v, 'g', -1, 64): shortest round-trip digits, exponent form below 1e-4
/// and from 1e6 up ("1e+06"), as Go prints float defaults.
std::string FormatGoFloat(double v);
/// time.Duration.String(): "0s", "1.5s", "300ms", "3m0s", "1h0m0s".
std::string FormatGoDuration(std::chrono::nanoseconds d);

/// One CSV record as encoding/csv reads it (comma separator, strict quotes).
/// The empty text is no fields at all.
Result<std::vector<std::string>> ReadCsvRecord(std::string_view s);
/// One CSV record as encoding/csv writes it, without the line break.
std::string WriteCsvRecord(const std::vector<std::string>& fields);

}  // namespace nv::cli
