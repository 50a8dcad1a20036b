/*
 * Keeps headers in a vector in insertion order and finds them by a linear scan that ignores case,
 * so Get returns the earliest of several values. Add and Set rewrite names to canonical case on
 * the way in. They do not validate: a caller that needs that uses ValidHeaderName and
 * ValidHeaderValue.
 */
#include "http/headers.hpp"

#include "io/ascii.hpp"

#include <algorithm>

namespace nv::http {

namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61), so one range test covers both cases. Bytes
  // from 0x80 up stay above 'z' and are refused.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}


}  // namespace

bool ValidHeaderName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(),
                                      [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

bool ValidHeaderValue(std::string_view value) {
  // The length is given because the set itself holds a NUL, which would otherwise end the literal
  // after CR and LF.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  if (!ValidHeaderName(name)) return out;
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Any other character ends the capital's turn, so the digit in "x1-y" keeps a following letter
    // lower-case until the next hyphen.
    upper = c == '-';
  }
  return out;
}

std::string Headers::Get(std::string_view name) const {
  for (const Header& h : list_)
    if (io::EqualFold(h.name, name)) return h.value;
  return "";
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const Header& h : list_)
    if (io::EqualFold(h.name, name)) out.push_back(h.value);
  return out;
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(list_.begin(), list_.end(), [&](const Header& h) { return io::EqualFold(h.name, name); });
}

void Headers::Set(std::string_view name, std::string value) {
  auto first = std::find_if(list_.begin(), list_.end(), [&](const Header& h) { return io::EqualFold(h.name, name); });
  if (first == list_.end()) {
    Add(name, std::move(value));
    return;
  }
  first->name = CanonicalHeaderKey(name);
  first->value = std::move(value);
  // The search starts after first, since the entry just rewritten matches name as well and would
  // be removed.
  list_.erase(std::remove_if(first + 1, list_.end(), [&](const Header& h) { return io::EqualFold(h.name, name); }),
              list_.end());
}

void Headers::Add(std::string_view name, std::string value) {
  list_.push_back(Header{CanonicalHeaderKey(name), std::move(value)});
}

void Headers::Del(std::string_view name) {
  list_.erase(std::remove_if(list_.begin(), list_.end(), [&](const Header& h) { return io::EqualFold(h.name, name); }),
              list_.end());
}

}  // namespace nv::http
