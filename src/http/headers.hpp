// HTTP header lists: ordered, names compared case-insensitively, and written
// in the canonical form Go's net/http uses ("content-type" -> "Content-Type"),
// so logged exchanges read the same whichever protocol version carried them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nv::http {

struct Header {
  std::string name;
  std::string value;
};

/// "x-request-id" -> "X-Request-Id"; a name holding anything but token
/// characters is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

/// True when `name` is a non-empty HTTP token (RFC 9110 tchar only).
bool ValidHeaderName(std::string_view name);
/// True when `value` holds no CR, LF or NUL (which would split or end the header).
bool ValidHeaderValue(std::string_view value);

class Headers {
 public:
  using const_iterator = std::vector<Header>::const_iterator;

  /// The first value of `name`, or "" when absent.
  std::string Get(std::string_view name) const;
  /// Every value of `name`, in order.
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  /// Replaces every value of `name` with one (kept where the first one was).
  void Set(std::string_view name, std::string value);
  /// Appends one more value.
  void Add(std::string_view name, std::string value);
  /// Removes every value of `name`.
  void Del(std::string_view name);

  const_iterator begin() const { return list_.begin(); }
  const_iterator end() const { return list_.end(); }
  size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  void clear() { list_.clear(); }

 private:
  std::vector<Header> list_;
};

}  // namespace nv::http
