/*
 * Exercises the query engine through its public entry points, comparing results as compact JSON
 * and failures as exact message text. Small helpers parse the input documents and print the
 * outcome, so many tests are tables of an expression and the string it should give. They cover
 * error messages, nesting limits, very deep documents, owned temporaries, number kinds and
 * Unicode. The last group checks NeededShape, which reports the parts of a document an expression
 * reads, including its fallback to the whole document and its use of the stack.
 */
#include "output/jmespath/jmespath.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "doc/json.hpp"
#include "output/jmespath/needs.hpp"

namespace nv::jmespath {
namespace {

using doc::Value;

// Uses EXPECT because the ASSERT macros need a function returning void. A bad input document is
// reported with its text, and the test carries on with null.
Value Json(std::string_view text) {
  auto v = doc::ParseJson(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : Value();
}

std::string ToText(const Value& v) {
  doc::JsonWriteOptions options;
  // Members stay in their own order, so expected strings list them as the document or expression
  // does.
  options.sort_keys = false;
  auto s = doc::ToJson(v, options);
  return s ? *s : s.error().text();
}

// The compact JSON of the result, or the error's text.
std::string Query(std::string_view expression, const Value& data) {
  auto r = Search(expression, data);
  // Both outcomes become one string, so a table can expect either, and an unexpected error shows
  // its message in the failure output.
  return r ? ToText(*r) : r.error().text();
}

struct MessageCase {
  std::string_view expression;
  std::string_view message;
};

TEST(JmespathErrors, MessagesNameTheFaultAndWhere) {
  // Positions count bytes from 0: in `foo[?a]]` the stray bracket is the eighth byte, hence 7. A
  // bad escape is reported at its backslash, not at the start of the quoted name, so `"fo\qo"`
  // gives 3. Argument type errors name the function and argument instead of a position.
  const MessageCase cases[] = {
      {"foo[?a]]", "syntax error at position 7: unexpected token ']'"},
      {"foo.", "syntax error at position 4: expected an identifier, '*', '[' or '{' after '.', "
               "found end of expression"},
      {"a = b", "syntax error at position 2: '=' is not an operator (did you mean '=='?)"},
      {"foo[abc]", "syntax error at position 4: expected '*', a number or ':' after '[', found "
                   "identifier abc"},
      {"[:::]", "syntax error at position 3: a slice has at most two ':'"},
      {"\"fo\\qo\"", "syntax error at position 3: invalid escape \\q"},
      {"\"\\ud834\"", "syntax error at position 1: unpaired high surrogate in \\u escape"},
      {"'abc", "syntax error at position 0: unterminated raw string (no closing ')"},
      {"`{\"a\": }`", "syntax error at position 0: invalid JSON literal `{\"a\": }`"},
      {"\"f\"(x)", "syntax error at position 0: a function name cannot be a quoted identifier"},
      {"@(x)", "syntax error at position 1: '(' must follow a function name"},
      {"a ? b", "syntax error at position 2: unexpected character '?'"},
      {"a.b.lenght(@)", "unknown function lenght() at position 4"},
      {"abs(`1`, `2`)", "invalid arity at position 0: abs() takes 1 argument, got 2"},
      {"merge()", "invalid arity at position 0: merge() takes at least 1 argument, got 0"},
      {"foo[::0]", "invalid value at position 6: a slice step cannot be 0"},
      {"length(`5`)", "invalid type: argument 1 of length() must be string, array or object, "
                      "got number"},
      {"sort(`[1, \"a\"]`)", "invalid type: argument 1 of sort() must be array of numbers or "
                             "array of strings, got array mixing number and string"},
      {"sum(`[1, true]`)", "invalid type: argument 1 of sum() must be array of numbers, got "
                           "array mixing number and boolean"},
      {"avg(`[true]`)", "invalid type: argument 1 of avg() must be array of numbers, got array "
                        "containing boolean"},
      {"map(`1`, `[]`)", "invalid type: argument 1 of map() must be &expression, got number"},
      {"not_null(&a)", "invalid type: argument 1 of not_null() must be any value, got an "
                       "&expression"},
      {"sort_by(`[{\"a\": 1}, {\"a\": \"x\"}]`, &a)",
       "invalid type: sort_by() expression must give only numbers or only strings, got both"},
      {"max_by(`[{\"a\": true}]`, &a)",
       "invalid type: max_by() expression must give numbers or strings, got boolean"},
      {"&a", "invalid type at position 0: an expression reference (&...) can only be a function "
             "argument"},
  };
  // The type errors come from literals within the expressions, so the contents of this document
  // decide none of the outcomes.
  Value data = Json(R"({"foo": [1, 2]})");
  for (const auto& c : cases) EXPECT_EQ(Query(c.expression, data), c.message) << c.expression;
}

// Compiling checks every call, even one the data would never reach.
TEST(JmespathErrors, CompileRejectsUnknownFunctionsAndArityWithoutData) {
  auto unknown = Compile("missing || nope(@)");
  ASSERT_FALSE(unknown.has_value());
  // "missing || " is eleven bytes long, so the unknown name starts at offset 11.
  EXPECT_EQ(unknown.error().text(), "unknown function nope() at position 11");
  // These two calls differ only in the number of arguments, which shows that the count is what
  // gets the first one refused.
  EXPECT_FALSE(Compile("a && starts_with(@)").has_value());
  EXPECT_TRUE(Compile("a && starts_with(@, 'x')").has_value());
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Ten thousand levels of anything must end in a clear error, not a crash.
TEST(JmespathLimits, DeepExpressionsAreRefused) {
  // Each entry gets deep through a different construct: opening brackets, prefix operators and
  // calls nest outright, while repeated operators and projections add a level with each
  // repetition.
  const std::string cases[] = {
      Repeat("(", 10000) + "a" + Repeat(")", 10000),
      Repeat("[", 10000) + "a" + Repeat("]", 10000),
      Repeat("!", 10000) + "a",
      Repeat("{a:", 10000) + "b" + Repeat("}", 10000),
      Repeat("abs(", 10000) + "@" + Repeat(")", 10000),
      "a" + Repeat(" || a", 20000),  // a left-leaning chain adds depth without recursion
      "a" + Repeat(" | a", 20000),
      "a" + Repeat("[]", 20000),
      "a" + Repeat("[*]", 20000),
      "a" + Repeat(".b[1:]", 20000),
  };
  for (const auto& expression : cases) {
    auto r = Compile(expression);
    // The message quotes only the first 40 bytes, as these expressions run to tens of thousands.
    ASSERT_FALSE(r.has_value()) << expression.substr(0, 40);
    // Checking the wording makes sure the refusal is about depth and not about some other syntax
    // error.
    EXPECT_NE(r.error().text().find("nested more than 500 levels deep"), std::string::npos)
        << r.error().text();
  }
}

TEST(JmespathLimits, LongFlatPathsAndModerateNestingWork) {
  Value data = Json(R"({"a": {"b": [{"c": 7}]}})");
  // 400 parentheses stay under the limit of 500 levels.
  EXPECT_EQ(Query(Repeat("(", 400) + "a.b[0].c" + Repeat(")", 400), data), "7");
  // The first `.b[0].c` reaches 7, and the next one asks a number for a member, so the rest of the
  // chain carries null to the end.
  EXPECT_EQ(Query("a" + Repeat(".b[0].c", 30000), data), "null");  // one flat chain
  EXPECT_EQ(Query(Repeat("a.b[0].c || ", 300) + "x", data), "7");
}

// Wraps the value from the inside out, moving it at each round, so that building it neither
// recurses nor copies. A depth of 2 gives `[[[]]]`, that is, one list more than `depth`.
Value DeepList(int depth) {
  Value v = Value::EmptyList();
  for (int i = 0; i < depth; ++i) {
    Value outer = Value::EmptyList();
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

// The counterpart of DeepList for maps: a depth of 2 gives `{"a": {"a": 1}}`, so `depth` steps of
// "a" reach the number.
Value DeepMap(int depth) {
  Value v = 1;
  for (int i = 0; i < depth; ++i) {
    Value outer = Value::EmptyMap();
    outer["a"] = std::move(v);
    v = std::move(outer);
  }
  return v;
}

// Evaluation recursion follows the expression; data 10,000 levels deep is fine.
TEST(JmespathLimits, DeepDocumentsEvaluate) {
  Value list = DeepList(10000);
  Value map = DeepMap(10000);
  EXPECT_EQ(Query("length(@)", list), "1");
  EXPECT_EQ(Query("@ == @", list), "true");
  EXPECT_EQ(Query("@ == [[`1`]]", list), "false");
  // Depth 10000 means 10001 lists, each written as two brackets, which makes 20002 characters.
  EXPECT_EQ(Query("length(to_string(@))", list), "20002");
  EXPECT_EQ(Query("type([][][][][] | [0])", list), "\"array\"");
  // 9999 times "a." and a final "a" make 10000 steps, exactly enough to reach the 1. The next
  // query goes one step further, into a number, and gets null.
  EXPECT_EQ(Query(Repeat("a.", 9999) + "a", map), "1");
  EXPECT_EQ(Query(Repeat("a.", 9999) + "a.a", map), "null");
  auto copy = Search("[@, @][1]", map);  // copies the deep value into and out of a list
  ASSERT_TRUE(copy.has_value());
  EXPECT_TRUE(*copy == map);
}

struct ResultCase {
  std::string_view expression;
  std::string_view want;
};

void ExpectResults(const Value& data, std::initializer_list<ResultCase> cases) {
  // EXPECT lets the remaining rows run after a failure, and the streamed expression tells which
  // row it was.
  for (const auto& c : cases) EXPECT_EQ(Query(c.expression, data), c.want) << c.expression;
}

// Function results are owned temporaries; stepping into them, piping them and
// projecting over them must neither dangle (run under ASan) nor lose data.
TEST(JmespathEvaluation, StepsIntoComputedValues) {
  // The people are stored in descending order of both name and age, so a sort that did nothing
  // would show up in the results.
  Value data = Json(R"({"people": [{"name": "b", "age": 30, "tags": ["x", "y"]},
                                   {"name": "a", "age": 20, "tags": ["z"]}],
                       "m1": {"k": {"v": 1}}, "m2": {"j": 2}})");
  // A slice starts a projection, so in `people[1:][0].name` the `[0]` is applied to each person. A
  // person is a map, the index gives null, and the nulls are dropped, leaving `[]`.
  ExpectResults(data, {
      {"sort_by(people, &age)[0].name", "\"a\""},
      {"people | sort_by(@, &age) | [-1].tags[1]", "\"y\""},
      {"sort_by(people, &name)[*].tags[0]", "[\"z\",\"x\"]"},
      {"sort_by(people, &name)[].tags[]", "[\"z\",\"x\",\"y\"]"},
      {"merge(m1, m2).k.v", "1"},
      {"merge(m1, m2).*.v", "[1]"},
      {"not_null(missing, sort_by(people, &age)).name", "null"},
      {"not_null(missing, sort_by(people, &age))[1].name", "\"b\""},
      {"sort_by(people, &age) | [0] || `1`", "{\"name\":\"a\",\"age\":20,\"tags\":[\"z\"]}"},
      {"to_array(m1) | [0].k | {v: v, w: v}", "{\"v\":1,\"w\":1}"},
      {"max_by(sort_by(people, &age), &age).name", "\"b\""},
      {"map(&tags[0], sort_by(people, &name))", "[\"z\",\"x\"]"},
      {"reverse(people)[?age > `25`].name | [0]", "\"b\""},
      {"people[1:][0].name", "[]"},
      {"people[1:].name", "[\"a\"]"},
      {"people[::-1].name", "[\"a\",\"b\"]"},
  });
}

TEST(JmespathEvaluation, NumbersOfEveryKind) {
  Value data = Value::EmptyMap();
  data["text"] = Value::NumberText("2.5");
  // Too large for an int64, so comparing it has to go through double.
  data["big"] = Value::NumberText("12345678901234567890");
  data["ints"] = Json("[1, 2, 3]");
  // The first element is the largest int64, so adding 1 overflows the integer sum and forces the
  // double result.
  data["huge"] = Json("[9223372036854775807, 1]");
  // One Int, one Number text and one Double, so comparing and adding must work across all three
  // kinds.
  data["mixed"] = Value(doc::List{Value(1), Value::NumberText("1.5"), Value(2.0)});
  ExpectResults(data, {
      {"text > `2`", "true"},
      {"text == `2.5`", "true"},
      {"big > `1e19`", "true"},
      {"ceil(text)", "3"},
      {"abs(`-9223372036854775808`)", "9223372036854776000"},
      {"sum(ints)", "6"},
      {"avg(ints)", "2"},
      {"sum(huge)", "9223372036854776000"},
      {"sum(mixed)", "4.5"},
      {"max(mixed)", "2"},
      {"sort(mixed)", "[1,1.5,2]"},
      {"type(text)", "\"number\""},
      {"to_number('-1.5e3')", "-1500"},
      {"to_number('1e400')", "null"},
      {"to_number(' 1')", "null"},
      {"to_number('01')", "null"},
      {"`\"a\"` < `\"b\"`", "null"},
      {"`true` == `1`", "false"},
  });
  auto sum = Search("sum(ints)", data);
  ASSERT_TRUE(sum.has_value());
  // The printed text cannot prove this: the Double 2.0 picked by `max(mixed)` also prints without
  // a decimal point.
  EXPECT_TRUE(sum->is_int());
}

TEST(JmespathEvaluation, StringsAreCodePoints) {
  // The string has three characters of one, three and four bytes, so counting bytes would give 8
  // instead of 3.
  Value data = Json(R"({"s": "a✓𝄞", "k": {"z": 1, "a": [true, null, "<&>"]}})");
  // The escaped surrogate pair must decode to the same name as the character typed directly. In
  // the `||` row it names a member the document lacks, so the fallback is returned; in the row
  // after, it is a key that the plain character then finds.
  ExpectResults(data, {
      {"length(s)", "3"},
      {"reverse(s)", "\"𝄞✓a\""},
      {"\"\\ud834\\udd1e\" || 'none'", "\"none\""},
      {"{\"\\ud834\\udd1e\": s}.\"𝄞\"", "\"a✓𝄞\""},
      {"to_string(k)", "\"{\\\"z\\\":1,\\\"a\\\":[true,null,\\\"<&>\\\"]}\""},
      {"sort(['b', 'a', '✓', 'Z'])", "[\"Z\",\"a\",\"b\",\"✓\"]"},
      {"`foo`", "\"foo\""},
      {"`  foo bar`", "\"foo bar\""},
      {"'it\\'s'", "\"it's\""},
  });
}

TEST(JmespathEvaluation, CompiledExpressionIsReusable) {
  auto e = Compile("[?status == 'active'].name");
  ASSERT_TRUE(e.has_value());
  // The copy and the original share one tree, and each is run over a different document.
  Expression copy = *e;
  // The parsed document is a temporary that dies at the end of this statement, so the result must
  // not borrow from it.
  auto first = Search(copy, Json(R"([{"status": "active", "name": "x"}, {"status": "no"}])"));
  auto second = Search(*e, Json(R"([{"status": "active", "name": "y"}])"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(ToText(*first), "[\"x\"]");
  EXPECT_EQ(ToText(*second), "[\"y\"]");
}

}  // namespace
}  // namespace nv::jmespath

namespace nv::jmespath {
namespace {

// A shape as text: "*" for a whole value, {a,b:{...}} for members, [..] for elements.
std::string ShapeText(const doc::JsonShape* s) {
  // A null pointer stands for a value that is needed whole.
  if (s == nullptr) return "*";
  std::string out = "{";
  for (const auto& [name, sub] : s->fields) out += (out.size() > 1 ? "," : "") + name + ":" + ShapeText(sub.get());
  out += "}";
  // An element shape is printed only if it has fields or an element shape of its own; a bare one
  // adds nothing, which keeps `{b:*}` short. A null pointer means that whole elements are needed
  // and prints "[*]".
  if (s->elements != nullptr && (!s->elements->fields.empty() || s->elements->elements != nullptr))
    out += "[" + ShapeText(s->elements.get()) + "]";
  else if (s->elements == nullptr)
    out += "[*]";
  return out;
}

TEST(JmespathNeeds, OnlyWhatTheExpressionLooksAtIsRead) {
  // Passing a value to a function asks for all of it, so `length(items)` needs `items` whole and
  // sort_by over `@` needs the entire document. A literal reads nothing, which gives "{}".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[?status=='active'].name", "{}[{name:*,status:*}]"},
      {"items[0].id", "{items:{}[{id:*}]}"},
      {"a.b || c", "{a:{b:*},c:*}"},
      {"{n: name, o: owner.email}", "{name:*,owner:{email:*}}"},
      {"sort_by(@, &name)[0]", "*"},
      {"length(items)", "{items:*}"},
      {"items[*].tags[]", "{items:{}[{tags:*}]}"},
      {"*.name", "*"},
      {"`1`", "{}"},
      {"items | [0] | name", "{items:{}[{name:*}]}"},
  };
  for (const auto& [expression, shape] : cases) {
    auto compiled = Compile(expression);
    ASSERT_TRUE(compiled) << expression;
    auto needed = NeededShape(*compiled);
    EXPECT_EQ(ShapeText(needed.get()), shape) << expression;
  }
}

// Each flatten needs both its list's elements and their elements, so the
// needs of "a.b[].c[]" repeated double with every repetition: such a query is
// answered from the whole document rather than from a shape of millions of nodes.
TEST(JmespathNeeds, QueriesWhoseShapeWouldExplodeReadTheWholeDocument) {
  std::string expression = "a.b[].c[]";
  // The string already holds one repetition, so this brings it to 40; doubling at each one would
  // lead to something like 2^40 nodes.
  for (int i = 1; i < 40; ++i) expression += ".a.b[].c[]";
  auto compiled = Compile(expression);
  ASSERT_TRUE(compiled);
  // For the shape as a whole, nullptr means that the entire document is read.
  EXPECT_EQ(NeededShape(*compiled), nullptr);
  // A few repetitions still get their shape.
  auto short_one = Compile("a.b[].c[].a.b[].c[]");
  ASSERT_TRUE(short_one);
  EXPECT_NE(NeededShape(*short_one), nullptr);
}

// A query's chain may be as long as its text allows: analysing it must take one
// step per segment and no stack per segment (run here on a 256 KiB stack).
TEST(JmespathNeeds, LongChainsAreAnalysedWithoutRecursion) {
  constexpr int kSegments = 20000;
  std::string expression = "a";
  for (int i = 1; i < kSegments; ++i) expression += ".a";
  auto compiled = Compile(expression);
  ASSERT_TRUE(compiled);
  // Stays at -1 unless the analysis gets as far as returning a shape.
  int depth = -1;
  bool whole_at_the_end = false;
  // `needed` is both built and destroyed inside this lambda, so freeing the long chain of shapes
  // has to manage on the small stack too.
  auto analyse = [&] {
    auto needed = NeededShape(*compiled);
    depth = 0;
    // Descends one level per segment and expects exactly one field, "a", at each. A wrong level
    // breaks out before the increment, leaving `depth` short of kSegments. The last field should
    // have no shape beneath it, which means its value is read whole.
    for (const doc::JsonShape* s = needed.get(); s != nullptr; ++depth) {
      if (s->fields.size() != 1 || s->fields[0].first != "a") break;
      whole_at_the_end = s->fields[0].second == nullptr;
      s = s->fields[0].second.get();
    }
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // std::thread has no way to set a stack size, hence the direct use of pthreads.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so this lambda captures nothing and gets
  // `analyse` through the void pointer.
  auto run = [](void* f) -> void* {
    (*static_cast<decltype(analyse)*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &analyse), 0);
  // The join must come before the checks: the thread writes `depth` and `whole_at_the_end` and
  // uses locals of this test.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(depth, kSegments);
  EXPECT_TRUE(whole_at_the_end);
}

}  // namespace
}  // namespace nv::jmespath
