/*
 * Exercises values, lists and maps through their public interface, with most weight on ownership:
 * copies must be independent, moves must empty the source, and an argument may live inside the
 * container being changed. Many strings are longer than 14 bytes on purpose, so that they own heap
 * memory and a wrong free or a shallow copy has something to damage. The last test runs threads to
 * check that equal short key names end up at one address.
 */
#include "doc/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace nv::doc {
namespace {

TEST(Value, StringsInlineAndOnHeapKeepTheirBytes) {
  // 14 bytes is the longest inline string and 15 the first on the heap. The text with a zero byte
  // needs its explicit length of 8, or it would end at the zero.
  for (std::string s : {std::string(), std::string("short"), std::string(14, 'x'), std::string(15, 'y'),
                        std::string("with\0nul", 8), std::string(1000, 'z')}) {
    Value v(s);
    Value copy = v;
    Value moved = std::move(copy);
    EXPECT_EQ(v.as_string(), s);
    EXPECT_EQ(moved.as_string(), s);
    EXPECT_TRUE(copy.is_null());
  }
}

TEST(Value, NumbersCompareByValueAcrossKinds) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value::NumberText("2.50"), Value(2.5));
  // Equal digits don't help: a string or a bool is not a number kind, so the kinds must match.
  EXPECT_FALSE(Value(1) == Value("1"));
  EXPECT_FALSE(Value(true) == Value(1));
  EXPECT_EQ(Value::NumberText("-12").as_int(), -12);
}

TEST(Value, MapsKeepInsertionOrderAndCompareIgnoringIt) {
  Value m;
  m["b"] = 1;
  m["a"] = "x";
  m["b"] = 2;  // replaces, keeps position
  ASSERT_TRUE(m.is_map());
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.as_map().begin()->key.view(), "b");
  EXPECT_EQ(*m.find("b"), Value(2));
  // Built in the opposite order to m, a before b.
  Value other(Map{{"a", "x"}, {"b", 2}});
  EXPECT_EQ(m, other);
  // A null member still counts, so the sizes are now 3 and 2.
  other["c"] = nullptr;
  EXPECT_FALSE(m == other);
}

TEST(Value, MoveAssignFromOwnChildIsSafe) {
  Value v;
  v["inner"]["deep"] = std::string(40, 'q');
  // The source sits in the map block that this assignment frees.
  v = std::move(*v.find("inner"));
  ASSERT_TRUE(v.is_map());
  EXPECT_EQ(v.find("deep")->as_string(), std::string(40, 'q'));
}

TEST(Value, AsIntClampsDoublesOutsideTheRange) {
  EXPECT_EQ(Value(2.9).as_int(), 2);
  // Truncation goes toward zero, so -2.9 gives -2 and not -3.
  EXPECT_EQ(Value(-2.9).as_int(), -2);
  EXPECT_EQ(Value(1e300).as_int(), INT64_MAX);
  EXPECT_EQ(Value(-1e300).as_int(), INT64_MIN);
  EXPECT_EQ(Value(std::nan("")).as_int(), 0);
  // The integer parse stops at the "e", so the text is read as a double and then clamped.
  EXPECT_EQ(Value::NumberText("1e30").as_int(), INT64_MAX);
}


TEST(List, GrowsAndEditsLikeAVector) {
  List l;
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.begin(), l.end());
  for (int i = 0; i < 100; ++i) l.push_back(std::string(20, static_cast<char>('a' + i % 26)) + std::to_string(i));
  ASSERT_EQ(l.size(), 100u);
  EXPECT_EQ(l.back().as_string(), std::string(20, 'v') + "99");
  // Drops indexes 10 to 89 and leaves 20 elements; the insert below makes 21 and moves old element
  // 90 from index 10 to 11. Its letter is 90 % 26 = 12, an "m".
  l.erase(l.begin() + 10, l.begin() + 90);
  l.insert(l.begin() + 1, Value(7));
  ASSERT_EQ(l.size(), 21u);
  EXPECT_EQ(l[1], Value(7));
  EXPECT_EQ(l[11].as_string(), std::string(20, 'm') + "90");
  l.resize(3);
  // Growing again fills indexes 3 and 4 with nulls rather than the old elements.
  l.resize(5);
  EXPECT_EQ(l.size(), 5u);
  EXPECT_TRUE(l[4].is_null());
  std::reverse(l.begin(), l.end());
  // Reversing five elements moves the 7 from index 1 to 3; the reverse iterators below bring it
  // back to 1.
  EXPECT_EQ(l[3], Value(7));
  EXPECT_EQ(List(l.rbegin(), l.rend())[1], Value(7));
  l.clear();
  EXPECT_TRUE(l.empty());
}

TEST(List, ElementsOfTheListItselfMayBeAdded) {
  // Growing moves the elements: an argument that is one of them must be
  // taken before that, as std::vector does.
  List l{Value(List{1, 2}), std::string(30, 'x')};
  l.reserve(2);
  for (int i = 0; i < 6; ++i) l.push_back(l[i % 2]);
  l.insert(l.begin(), l[1]);
  l.emplace_back(l.front());
  // Two at the start, six pushed, one inserted and one emplaced.
  ASSERT_EQ(l.size(), 10u);
  for (const Value& v : l) EXPECT_TRUE(v == Value(List{1, 2}) || v.as_string() == std::string(30, 'x'));
  EXPECT_EQ(l.front().as_string(), std::string(30, 'x'));
}

TEST(List, CopiesAreDeepAndMovesLeaveEmpty) {
  Value v(List{Value(Map{{"k", Value(List{"a", "b"})}}), 1});
  Value copy = v;
  copy.as_list()[0]["k"].push_back("c");
  EXPECT_EQ(v.as_list()[0].find("k")->size(), 2u);
  EXPECT_EQ(copy.as_list()[0].find("k")->size(), 3u);
  EXPECT_FALSE(v == copy);
  List moved = std::move(copy.as_list());
  // Only the list was moved out, so copy is still a list, now empty; moving the whole Value would
  // have left null.
  EXPECT_TRUE(copy.as_list().empty());
  EXPECT_EQ(moved.size(), 2u);
  // The list a list holds may replace it.
  List outer{Value(List{1, 2, 3}), 4};
  // The source list is owned by an element of outer, so it must be taken before outer's elements
  // are destroyed.
  outer = std::move(outer[0].as_list());
  EXPECT_EQ(outer, (List{1, 2, 3}));
}

TEST(Map, EditsKeepOrderAndKeysSurviveCopies) {
  std::string long_key(300, 'k');  // too long to be shared: a private copy
  Map m{{"b", 1}, {long_key, "long"}, {"a", 2}};
  m.append("b", 3);  // a second "b", as only append can make
  Map copy = m;
  EXPECT_TRUE(m.erase(long_key));
  EXPECT_FALSE(m.erase(long_key));
  EXPECT_EQ(copy.find(long_key)->as_string(), "long");
  copy.sort_by_key();
  std::vector<std::string> keys;
  for (const auto& member : copy) keys.push_back(member.key.str() + "=" + std::to_string(member.value.as_int()));
  // The two "b" members stay in insertion order, and the long key shows 0 because as_int() of a
  // string is 0. It is still here because erasing from m doesn't touch the copy.
  EXPECT_EQ(keys, (std::vector<std::string>{"a=2", "b=1", "b=3", long_key + "=0"}));
  Map::Key k(long_key);
  Map::Key k2 = k;
  EXPECT_EQ(k, k2);
  EXPECT_NE(k.data(), k2.data());
  EXPECT_EQ(Map::Key("id").data(), Map::Key(std::string("id")).data());  // shared
}

TEST(Map, NamesSharedAcrossThreadsAreTheSame) {
  constexpr int kThreads = 4;
  constexpr int kNames = 2000;
  // Sized up front, and each thread writes only its own row, so no lock is needed.
  std::vector<std::vector<const char*>> seen(kThreads, std::vector<const char*>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < kNames; ++i) {
        // 7 and 2000 share no factor, so each thread visits every name once; thread 1 starts with
        // 13, 20, 27.
        int n = (i * 7 + t * 13) % kNames;  // each thread in its own order
        Map::Key key("field-" + std::to_string(n));
        EXPECT_EQ(key.view(), "field-" + std::to_string(n));
        // The key dies at the end of this pass; the stored address is only compared, not read
        // through.
        seen[t][n] = key.data();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

}  // namespace
}  // namespace nv::doc
