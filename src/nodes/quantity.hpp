// Kubernetes resource quantities ("3500m", "4", "3.92", "16Gi", "16777216Ki",
// "1e3") held exactly, and the CPU and memory texts of the node summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result/error.hpp"

namespace nv::nodes {

/// sign × digits × 10^exp10 × 2^exp2, exact: rounding happens only when a
/// whole number is asked for, and then upwards, as Kubernetes rounds.
class Quantity {
 public:
  Quantity() = default;
  /// A number with an optional sign and fraction, then a decimal suffix (n, u, m, k, M,
  /// G, T, P, E), a binary one (Ki ... Ei) or a decimal exponent (e3, E-2), or none.
  static Result<Quantity> Parse(std::string_view text);

  /// ceil(q × 10^scale); saturates at the ends of int64.
  int64_t CeilScaled(int scale) const;
  bool IsZero() const { return digits_ == 0; }

 private:
  bool negative_ = false;
  unsigned __int128 digits_ = 0;
  int exp10_ = 0;
  int exp2_ = 0;
};

/// Thousandths of a core rounded up: "3500m" when not whole cores, else "4".
std::string cpuString(const Quantity& q);
/// Bytes rounded up, in GiB with one decimal: "15.6 GiB", "0.0 GiB".
std::string memoryString(const Quantity& q);

}  // namespace nv::nodes
