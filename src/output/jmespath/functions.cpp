/*
 * Holds the bodies of the built-in query functions and the sorted table that ties each name to its
 * parameter masks, arity and body. A caller finds a function with FindFunction, tests the argument
 * count with ArityProblem and runs it through CallFunction, which checks each argument against its
 * mask before the body starts. The bodies therefore read their arguments without checking kinds or
 * count again. A result is either an argument passed straight through, a borrowed or copied
 * element, or a new owned value, and an empty Ref stands for null.
 */
#include "output/jmespath/functions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "doc/json.hpp"
#include "output/jmespath/interpreter.hpp"

namespace nv::jmespath {
namespace {

using doc::Kind;
using doc::List;
using doc::Value;
using Args = std::span<Ref>;

// ---- Type checking ---------------------------------------------------------

bool AllElements(const Value& list, bool (Value::*is)() const noexcept) {
  // An empty list passes because no element fails, so `[]` counts both as an array of numbers and
  // as an array of strings.
  for (const Value& e : list.as_list())
    if (!(e.*is)()) return false;
  return true;
}

bool Accepts(uint16_t mask, const Ref& r) {
  // An expression reference matches its own bit alone. kAny leaves that bit out, so not_null(&a)
  // is refused.
  if (r.expref() != nullptr) return (mask & kExpref) != 0;
  const Value& v = r.get();
  switch (v.kind()) {
    case Kind::Null: return (mask & kNull) != 0;
    case Kind::Bool: return (mask & kBoolean) != 0;
    case Kind::String: return (mask & kString) != 0;
    case Kind::Map: return (mask & kObject) != 0;
    case Kind::List:
      // The plain array bit settles the matter without a walk; the two element-typed bits cost a
      // pass over the list.
      return (mask & kArray) != 0 ||
             ((mask & kArrayOfNumbers) != 0 && AllElements(v, &Value::is_number)) ||
             ((mask & kArrayOfStrings) != 0 && AllElements(v, &Value::is_string));
    // The numeric kinds are the ones left over, so Int, Double and Number text all end up here.
    default: return (mask & kNumber) != 0;
  }
}

std::string DescribeMask(uint16_t mask) {
  // kAny is several bits, so all of them must be present; a mere overlap would describe a lone
  // kNumber as "any value".
  if ((mask & kAny) == kAny) return "any value";
  static constexpr std::pair<uint16_t, std::string_view> kNames[] = {
      {kNull, "null"},     {kBoolean, "boolean"},          {kNumber, "number"},
      {kString, "string"}, {kArray, "array"},              {kObject, "object"},
      {kExpref, "&expression"}, {kArrayOfNumbers, "array of numbers"},
      {kArrayOfStrings, "array of strings"}};
  std::vector<std::string_view> names;
  for (auto [bit, name] : kNames)
    if (mask & bit) names.push_back(name);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with "or" and the earlier ones with commas, so string, array and
    // object read "string, array or object". A single name gets neither.
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

// What an argument actually is, precise enough to fix the query: for a list
// that should have held only numbers or only strings, the offending element.
std::string DescribeActual(uint16_t mask, const Ref& r) {
  if (r.expref() != nullptr) return "an &expression";
  const Value& v = r.get();
  // Element detail helps only when the mask asked for typed elements. The size test also guards
  // the l[0] below.
  if (!v.is_list() || v.size() == 0 || (mask & (kArrayOfNumbers | kArrayOfStrings)) == 0)
    return std::string(Value::KindName(v.kind()));
  const List& l = v.as_list();
  std::string_view first = Value::KindName(l[0].kind());
  // A first element that is neither number nor string is itself the culprit: `[true]` gives "array
  // containing boolean".
  if (!l[0].is_number() && !l[0].is_string()) return "array containing " + std::string(first);
  for (const Value& e : l)
    if (Value::KindName(e.kind()) != first)
      return "array mixing " + std::string(first) + " and " +
             std::string(Value::KindName(e.kind()));
  // Reached when the elements agree but are of the wrong sort, as when join() is given `[1, 2]`:
  // "array of numbers".
  return "array of " + std::string(first) + "s";
}

// Being a std::unexpected, this converts to whichever Result the caller returns, a Result<List> in
// SortKeys or a Result<Ref> elsewhere.
std::unexpected<Error> InvalidType(std::string_view detail) {
  return Fail("invalid type: " + std::string(detail));
}

// ---- Helpers shared by the bodies -------------------------------------------

/// An element of argument `arg`: borrowed when the argument is, copied when
/// the argument is owned (it dies with the call).
Ref Pick(const Ref& arg, const Value& element) {
  return arg.owned() ? Ref::Own(element) : Ref::Borrow(element);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each sequence counts once,
// by its lead byte. "a✓" is four bytes long and gives 2.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Orders two values already known to be both numbers or both strings.
int CompareSortable(const Value& a, const Value& b) {
  if (a.is_number()) return CompareNumbers(a, b);
  // The comparison is by unsigned byte, which for UTF-8 is also code point order: "Z" before "a"
  // before "✓".
  int c = a.as_string().compare(b.as_string());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The keys an &expression gives each element for sort_by, max_by and min_by:
// all numbers or all strings, else an invalid-type error naming `fn`.
Result<List> SortKeys(std::string_view fn, const Ref& expr, const List& elements) {
  // keys[i] belongs to elements[i]; the callers rely on this when they pick or reorder elements by
  // index.
  List keys;
  keys.reserve(elements.size());
  for (const Value& element : elements) {
    auto key = Evaluate(*expr.expref(), element);
    if (!key) return std::unexpected(key.error());
    const Value& k = key->get();
    // A null key is refused here as well, so one element lacking the field fails the whole call
    // instead of sorting first or last.
    if (!k.is_number() && !k.is_string())
      return InvalidType(std::string(fn) + "() expression must give numbers or strings, got " +
                         std::string(Value::KindName(k.kind())));
    // Comparing with the first key is enough, since each earlier key has already been matched
    // against it.
    if (!keys.empty() && k.is_number() != keys[0].is_number())
      return InvalidType(std::string(fn) + "() expression must give only numbers or only "
                         "strings, got both");
    keys.push_back(std::move(*key).Take());
  }
  return keys;
}

// ---- The functions ----------------------------------------------------------

Result<Ref> Abs(Args a) {
  const Value& v = a[0].get();
  // Negating the smallest int64 would overflow, so that one value takes the double path and comes
  // back as the Double 2^63.
  if (v.is_int() && v.as_int() != std::numeric_limits<int64_t>::min())
    return Ref::Own(Value(v.as_int() < 0 ? -v.as_int() : v.as_int()));
  return Ref::Own(MakeNumber(std::fabs(v.as_double())));
}

Result<Ref> Avg(Args a) {
  const List& l = a[0]->as_list();
  // An empty list has no average; returning null here also avoids dividing by zero.
  if (l.empty()) return Ref();
  double sum = 0;
  for (const Value& e : l) sum += e.as_double();
  return Ref::Own(MakeNumber(sum / static_cast<double>(l.size())));
}

Result<Ref> Ceil(Args a) {
  // An Int is already integral and is passed through, because a trip through double would lose
  // digits beyond 2^53. Floor does the same.
  if (a[0]->is_int()) return std::move(a[0]);
  return Ref::Own(MakeNumber(std::ceil(a[0]->as_double())));
}

Result<Ref> Floor(Args a) {
  if (a[0]->is_int()) return std::move(a[0]);
  return Ref::Own(MakeNumber(std::floor(a[0]->as_double())));
}

Result<Ref> Contains(Args a) {
  const Value& subject = a[0].get();
  const Value& search = a[1].get();
  if (subject.is_string()) {
    // A string holds only strings; contains('abc', `1`) is simply false.
    return Ref::Own(Value(search.is_string() &&
                          subject.as_string().find(search.as_string()) != std::string_view::npos));
  }
  // Elements are compared whole, so contains(['abc'], 'a') is false although the same search in
  // the string 'abc' is true.
  const List& l = subject.as_list();
  return Ref::Own(Value(std::find(l.begin(), l.end(), search) != l.end()));
}

Result<Ref> EndsWith(Args a) {
  return Ref::Own(Value(a[0]->as_string().ends_with(a[1]->as_string())));
}

Result<Ref> StartsWith(Args a) {
  return Ref::Own(Value(a[0]->as_string().starts_with(a[1]->as_string())));
}

Result<Ref> Join(Args a) {
  std::string_view glue = a[0]->as_string();
  std::string out;
  // A flag is used rather than a test for empty output, so that an empty leading string still gets
  // its separator: joining ["", "a"] with "-" gives "-a".
  bool first = true;
  for (const Value& e : a[1]->as_list()) {
    if (!first) out += glue;
    first = false;
    out += e.as_string();
  }
  return Ref::Own(Value(out));
}

// Keys and Values walk the map in the same order, so entry i of one result belongs to entry i of
// the other.
Result<Ref> Keys(Args a) {
  List out;
  for (const auto& m : a[0]->as_map()) out.push_back(Value(m.key));
  return Ref::Own(Value(std::move(out)));
}

Result<Ref> Values(Args a) {
  List out;
  for (const auto& m : a[0]->as_map()) out.push_back(m.value);
  return Ref::Own(Value(std::move(out)));
}

Result<Ref> Length(Args a) {
  const Value& v = a[0].get();
  size_t n = v.is_string() ? CodePoints(v.as_string()) : v.size();
  return Ref::Own(Value(static_cast<int64_t>(n)));
}

// The expression is the first argument and the list the second, the reverse of sort_by, max_by and
// min_by. The first element that fails ends the call.
Result<Ref> Map(Args a) {
  List out;
  out.reserve(a[1]->size());
  for (const Value& e : a[1]->as_list()) {
    auto r = Evaluate(*a[0].expref(), e);
    if (!r) return r;
    out.push_back(std::move(*r).Take());  // unlike projections, map() keeps nulls
  }
  return Ref::Own(Value(std::move(out)));
}

// max() and min(): the first extreme element. `sign` is 1 for max, -1 for min.
Result<Ref> Extreme(Args a, int sign) {
  const List& l = a[0]->as_list();
  if (l.empty()) return Ref();
  size_t best = 0;
  // The strict test lets the earlier element win a tie. For min over `[3, 1]`, comparing 1 with 3
  // gives -1, times the sign -1 is 1, so best moves to the second element.
  for (size_t i = 1; i < l.size(); ++i)
    if (CompareSortable(l[i], l[best]) * sign > 0) best = i;
  return Pick(a[0], l[best]);
}
Result<Ref> Max(Args a) { return Extreme(a, 1); }
Result<Ref> Min(Args a) { return Extreme(a, -1); }

// Compares precomputed keys but returns the element itself; `best` indexes both lists.
Result<Ref> ExtremeBy(Args a, int sign, std::string_view fn) {
  const List& l = a[0]->as_list();
  if (l.empty()) return Ref();
  auto keys = SortKeys(fn, a[1], l);
  if (!keys) return std::unexpected(keys.error());
  size_t best = 0;
  for (size_t i = 1; i < l.size(); ++i)
    if (CompareSortable((*keys)[i], (*keys)[best]) * sign > 0) best = i;
  return Pick(a[0], l[best]);
}
Result<Ref> MaxBy(Args a) { return ExtremeBy(a, 1, "max_by"); }
Result<Ref> MinBy(Args a) { return ExtremeBy(a, -1, "min_by"); }

Result<Ref> Merge(Args a) {
  // A single object needs no merging and is handed on without building a new map.
  if (a.size() == 1) return std::move(a[0]);
  doc::Map out;
  // Objects are applied left to right, so for a key found in several of them the rightmost value
  // is set last.
  for (const Ref& object : a)
    for (const auto& m : object->as_map()) out.set(m.key, m.value);
  return Ref::Own(Value(std::move(out)));
}

Result<Ref> NotNull(Args a) {
  // Skips nulls only, so false, 0 and "" are returned. The arguments were all evaluated before the
  // call, so an error in a later one surfaces even when the first is not null.
  for (Ref& r : a)
    if (!r->is_null()) return std::move(r);
  return Ref();
}

Result<Ref> Reverse(Args a) {
  const Value& v = a[0].get();
  if (v.is_list()) {
    List out(v.as_list().rbegin(), v.as_list().rend());
    return Ref::Own(Value(std::move(out)));
  }
  // By code point: a UTF-8 sequence keeps its byte order.
  std::string_view s = v.as_string();
  std::string out;
  out.reserve(s.size());
  size_t end = s.size();
  // Each pass steps back from `end` over continuation bytes to a lead byte and copies that
  // sequence forwards. For "a✓" the first pass takes bytes 1 to 3 and the second takes byte 0.
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    out.append(s.substr(start, end - start));
    end = start;
  }
  return Ref::Own(Value(out));
}

Result<Ref> Sort(Args a) {
  // Sorts a copy, since the argument may be borrowed from the caller's document. The sort is
  // stable, so numbers that compare equal, such as 1 and 1.0, keep their input order.
  List out = a[0]->as_list();
  std::stable_sort(out.begin(), out.end(),
                   [](const Value& x, const Value& y) { return CompareSortable(x, y) < 0; });
  return Ref::Own(Value(std::move(out)));
}

Result<Ref> SortBy(Args a) {
  const List& l = a[0]->as_list();
  auto keys = SortKeys("sort_by", a[1], l);
  if (!keys) return std::unexpected(keys.error());
  std::vector<size_t> order(l.size());
  // Positions are sorted instead of elements, which keeps the separate key list matched to them.
  // Keys `[30, 20]` turn the order 0, 1 into 1, 0, and equal keys keep their input order.
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return CompareSortable((*keys)[x], (*keys)[y]) < 0;
  });
  List out;
  out.reserve(l.size());
  for (size_t i : order) out.push_back(l[i]);
  return Ref::Own(Value(std::move(out)));
}

// Runs an exact int64 sum and a double sum side by side. The exact one is dropped for good at the
// first element that is not an Int or at the first overflow, so `[9223372036854775807, 1]` yields
// the double sum. An empty list gives the Int 0.
Result<Ref> Sum(Args a) {
  int64_t isum = 0;
  bool exact = true;
  double dsum = 0;
  for (const Value& e : a[0]->as_list()) {
    dsum += e.as_double();
    if (exact && (!e.is_int() || __builtin_add_overflow(isum, e.as_int(), &isum))) exact = false;
  }
  return Ref::Own(exact ? Value(isum) : MakeNumber(dsum));
}

Result<Ref> ToArray(Args a) {
  if (a[0]->is_list()) return std::move(a[0]);
  List out;
  // Anything but a list is wrapped, null included, so to_array(`null`) gives a list holding one
  // null.
  out.push_back(std::move(a[0]).Take());
  return Ref::Own(Value(std::move(out)));
}

Result<Ref> ToString(Args a) {
  // A string is returned as it is, since writing it as JSON would add quotes and escapes.
  if (a[0]->is_string()) return std::move(a[0]);
  doc::JsonWriteOptions options;
  options.sort_keys = false;  // keep the object's own member order
  auto json = doc::ToJson(a[0].get(), options);
  if (!json) return std::unexpected(json.error().Wrap("to_string()"));
  return Ref::Own(Value(*json));
}

// The JSON number grammar exactly: "-1.5e3" is a number, " 1", "+1", "0x1",
// "1." and "nan" are not.
bool IsJsonNumber(std::string_view s, bool& integral) {
  size_t i = 0;
  // Consumes a run of digits and returns its length, so that each caller can insist on at least
  // one.
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  size_t lead = i;
  size_t n = digits();
  // A lone "0" passes, while "01" has two digits with a leading zero and is refused.
  if (n == 0 || (n > 1 && s[lead] == '0')) return false;
  integral = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    integral = false;
    if (digits() == 0) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    integral = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Leftover characters, as in "1x", make the text something other than a number.
  return i == s.size();
}

Result<Ref> ToNumber(Args a) {
  const Value& v = a[0].get();
  if (v.is_number()) return std::move(a[0]);
  if (!v.is_string()) return Ref();
  std::string_view s = v.as_string();
  bool integral = false;
  // from_chars stops quietly at the first character it cannot use and also accepts "nan", so the
  // whole text is vetted first.
  if (!IsJsonNumber(s, integral)) return Ref();
  const char* end = s.data() + s.size();
  if (integral) {
    int64_t i = 0;
    // An integer too large for int64 falls through and is read as a double.
    if (std::from_chars(s.data(), end, i).ec == std::errc()) return Ref::Own(Value(i));
  }
  double d = 0;
  if (std::from_chars(s.data(), end, d).ec != std::errc()) return Ref();  // beyond double range
  return Ref::Own(Value(d));
}

Result<Ref> Type(Args a) { return Ref::Own(Value(Value::KindName(a[0]->kind()))); }

// Sorted by name for the binary search in FindFunction.
constexpr uint16_t kArrayOfSortables = kArrayOfNumbers | kArrayOfStrings;
// Each row gives name, masks, declared count, variadic flag and body. One-parameter rows leave the
// second mask zero, which CallFunction does not reach. A new row must go in its sorted place or
// the build stops at the assertion below.
constexpr Function kFunctions[] = {
    {"abs", {kNumber}, 1, false, Abs},
    {"avg", {kArrayOfNumbers}, 1, false, Avg},
    {"ceil", {kNumber}, 1, false, Ceil},
    {"contains", {kArray | kString, kAny}, 2, false, Contains},
    {"ends_with", {kString, kString}, 2, false, EndsWith},
    {"floor", {kNumber}, 1, false, Floor},
    {"join", {kString, kArrayOfStrings}, 2, false, Join},
    {"keys", {kObject}, 1, false, Keys},
    {"length", {kString | kArray | kObject}, 1, false, Length},
    {"map", {kExpref, kArray}, 2, false, Map},
    {"max", {kArrayOfSortables}, 1, false, Max},
    {"max_by", {kArray, kExpref}, 2, false, MaxBy},
    {"merge", {kObject}, 1, true, Merge},
    {"min", {kArrayOfSortables}, 1, false, Min},
    {"min_by", {kArray, kExpref}, 2, false, MinBy},
    {"not_null", {kAny}, 1, true, NotNull},
    {"reverse", {kString | kArray}, 1, false, Reverse},
    {"sort", {kArrayOfSortables}, 1, false, Sort},
    {"sort_by", {kArray, kExpref}, 2, false, SortBy},
    {"starts_with", {kString, kString}, 2, false, StartsWith},
    {"sum", {kArrayOfNumbers}, 1, false, Sum},
    {"to_array", {kAny}, 1, false, ToArray},
    {"to_number", {kAny}, 1, false, ToNumber},
    {"to_string", {kAny}, 1, false, ToString},
    {"type", {kAny}, 1, false, Type},
    {"values", {kObject}, 1, false, Values},
};

constexpr bool SortedByName() {
  // The strict comparison rejects duplicate names as well as misplaced ones.
  for (size_t i = 1; i < std::size(kFunctions); ++i)
    if (!(kFunctions[i - 1].name < kFunctions[i].name)) return false;
  return true;
}
static_assert(SortedByName());

}  // namespace

const Function* FindFunction(std::string_view name) {
  // The search stops at the first name not less than the one sought, so equality must still be
  // tested: "lenght" stops at "length" and yields nullptr.
  auto it = std::lower_bound(std::begin(kFunctions), std::end(kFunctions), name,
                             [](const Function& f, std::string_view n) { return f.name < n; });
  return it != std::end(kFunctions) && it->name == name ? it : nullptr;
}

std::string ArityProblem(const Function& f, size_t n) {
  // The declared count is a minimum for variadic functions and exact for the others.
  if (f.variadic ? n >= f.count : n == f.count) return {};
  std::string count = std::to_string(f.count) + (f.count == 1 ? " argument" : " arguments");
  return std::string(f.name) + "() takes " + (f.variadic ? "at least " : "") + count + ", got " +
         std::to_string(n);
}

// Does not check the number of arguments, which must already suit `f`: the bodies index a[0] and
// a[1] without looking at the size.
Result<Ref> CallFunction(const Function& f, std::span<Ref> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    // The index is held at the last declared parameter, so merge(a, b, c) checks all three
    // arguments against its single mask.
    uint16_t mask = f.params[std::min<size_t>(i, f.count - 1)];
    if (!Accepts(mask, args[i]))
      return InvalidType("argument " + std::to_string(i + 1) + " of " + std::string(f.name) +
                         "() must be " + DescribeMask(mask) + ", got " +
                         DescribeActual(mask, args[i]));
  }
  return f.body(args);
}

}  // namespace nv::jmespath
