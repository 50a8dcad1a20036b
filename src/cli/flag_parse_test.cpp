// Flag parsing through Command::Execute: the forms pflag accepts, persistent
// flags of ancestors, and the exact messages of rejected command lines.
#include <gtest/gtest.h>

#include "cli/command.hpp"

namespace nv::cli {
namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

// demo [--verbose] [-o/--output] run [flags] [args...]
struct Tree {
  // The handler below captures this Tree and root is handed the address of out, so a Tree has to
  // stay where it was built; copying or moving one would leave both pointing at the old object.
  Command root{"demo", "Demo"};
  // Points at the command handed to root as a unique_ptr, so it must not be deleted here.
  Command* run = nullptr;
  io::StringWriter out;
  bool ran = false;
  // Filled by the handler, so it means something only once ran is true.
  Args got_args;

  Tree() {
    root.SetOut(&out);
    root.PersistentFlags().AddBool("verbose", "", false, "Verbose output");
    root.PersistentFlags().AddString("output", "o", "auto", "Output format");
    run = &root.AddCommand(std::make_unique<Command>("run [args...]", "Run it"));
    // Stands in for real work: it notes that it was reached and with which positional arguments,
    // then returns an empty Status, which counts as success.
    run->run = [this](Command&, const Args& a) -> Status {
      ran = true;
      got_args = a;
      return {};
    };
    FlagSet& f = run->Flags();
    f.AddInt("count", "c", 1, "How many");
    f.AddBool("all", "a", false, "All of them");
    f.AddBool("dry-run", "n", false, "Do nothing");
    f.AddFloat("ratio", "", 0.5, "Ratio");
    f.AddDuration("timeout", "", 3min, "Timeout");
    f.AddString("name", "", "", "Name");
    // The final true makes each given value a CSV record, so "a,b" adds two entries; the false on
    // the next flag keeps "a,b" as one entry.
    f.AddStringList("tag", "t", {}, "Tags", true);
    // The non-empty default lets the tests see that the first given value replaces the default
    // instead of adding to it.
    f.AddStringList("label", "", {"default"}, "Labels", false);
  }
  // Looks up from run, so the root's persistent flags are found as well. The result is
  // dereferenced unchecked, so the name must exist.
  const Flag& flag(std::string_view name) const { return *run->LookupFlag(name); }
};

TEST(FlagParsing, AcceptsPflagForms) {
  // One accepted command line, the positional arguments the handler should get, and an optional
  // look at the flags afterwards; check may be null.
  struct Case {
    Args argv;
    Args want_args;
    std::function<void(const Tree&)> check;
  };
  // In "-anc3" the letters a and n are bools and take nothing, so c gets the rest, "3". In
  // "--count 4 run" the root does not know --count; the lookup helpers assume that an unknown long
  // flag takes the next word, so "4" is not mistaken for a command.
  std::vector<Case> cases = {
      {{"run", "a", "--count", "5", "b"}, {"a", "b"}, [](const Tree& t) { EXPECT_EQ(t.flag("count").int_value(), 5); }},
      {{"run", "--count=0x1F"}, {}, [](const Tree& t) { EXPECT_EQ(t.flag("count").int_value(), 31); }},
      {{"run", "-c", "7"}, {}, [](const Tree& t) { EXPECT_EQ(t.flag("count").int_value(), 7); }},
      {{"run", "-c7"}, {}, [](const Tree& t) { EXPECT_EQ(t.flag("count").int_value(), 7); }},
      {{"run", "-c=-7"}, {}, [](const Tree& t) { EXPECT_EQ(t.flag("count").int_value(), -7); }},
      {{"run", "-an"}, {}, [](const Tree& t) { EXPECT_TRUE(t.flag("all").bool_value() && t.flag("dry-run").bool_value()); }},
      {{"run", "-anc", "3"}, {}, [](const Tree& t) { EXPECT_EQ(t.flag("count").int_value(), 3); }},
      {{"run", "-anc3"}, {}, [](const Tree& t) { EXPECT_EQ(t.flag("count").int_value(), 3); }},
      // A bool never takes the next word: "false" stays a positional argument.
      {{"run", "--all", "false"}, {"false"}, [](const Tree& t) { EXPECT_TRUE(t.flag("all").bool_value()); }},
      {{"run", "--all=false", "-n=F"}, {}, [](const Tree& t) {
         EXPECT_FALSE(t.flag("all").bool_value());
         // The given value equals the default, yet the flag still counts as changed.
         EXPECT_TRUE(t.flag("all").changed());
         EXPECT_FALSE(t.flag("dry-run").bool_value());
       }},
      {{"run", "--", "--count", "5", "-"}, {"--count", "5", "-"},
       [](const Tree& t) { EXPECT_FALSE(t.flag("count").changed()); }},
      {{"run", "-", "x"}, {"-", "x"}, nullptr},
      {{"run", "--name", "--all"}, {}, [](const Tree& t) {
         EXPECT_EQ(t.flag("name").string_value(), "--all");  // a value may look like a flag
         // ParseLong took "--all" as the value of --name and moved past it, so it was never looked
         // at as a flag.
         EXPECT_FALSE(t.flag("all").changed());
       }},
      {{"run", "--name="}, {}, [](const Tree& t) { EXPECT_TRUE(t.flag("name").changed()); }},
      {{"run", "--ratio", "1e3"}, {}, [](const Tree& t) { EXPECT_EQ(t.flag("ratio").float_value(), 1000); }},
      {{"run", "--timeout", "1h30m"}, {}, [](const Tree& t) {
         EXPECT_EQ(t.flag("timeout").duration_value(), 90min);
         // The value is written back in Go's full form, so the "30m" that was typed returns as
         // "30m0s".
         EXPECT_EQ(t.flag("timeout").value(), doc::Value("1h30m0s"));
       }},
      {{"run", "--timeout=0"}, {}, [](const Tree& t) { EXPECT_EQ(t.flag("timeout").duration_value(), 0ns); }},
      {{"run", "--tag", "a,b", "-t", R"("x,y",z)"}, {}, [](const Tree& t) {
         // Repeated flags append, in either spelling, and the quoted "x,y" stays one entry
         // although it holds a comma.
         EXPECT_EQ(t.flag("tag").string_list_value(), (std::vector<std::string>{"a", "b", "x,y", "z"}));
       }},
      {{"run", "--label", "a,b", "--label", "c"}, {}, [](const Tree& t) {
         EXPECT_EQ(t.flag("label").string_list_value(), (std::vector<std::string>{"a,b", "c"}));
         EXPECT_EQ(t.flag("label").value(), doc::Value(doc::List{"a,b", "c"}));
       }},
      // Persistent flags of the root, before and after the command word.
      {{"-o", "json", "--verbose", "run", "x"}, {"x"}, [](const Tree& t) {
         // "json" has to be recognised as the value of -o, or it would be taken for the command
         // name in place of "run".
         EXPECT_EQ(t.flag("output").string_value(), "json");
         EXPECT_TRUE(t.run->FlagChanged("verbose"));
       }},
      {{"run", "x", "-ojson"}, {"x"}, [](const Tree& t) { EXPECT_EQ(t.flag("output").string_value(), "json"); }},
      // Flags given before the command word belong to the command found (cobra's Find).
      {{"--count", "4", "run"}, {}, [](const Tree& t) { EXPECT_EQ(t.flag("count").int_value(), 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    // Flags keep their values and changed marks after a run, so each case needs a new tree.
    Tree t;
    Status st = t.root.Execute(c.argv);
    // A failed parse leaves nothing worth checking below, hence ASSERT; the error text goes into
    // the failure message.
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_TRUE(t.ran);
    EXPECT_EQ(t.got_args, c.want_args);
    EXPECT_EQ(t.out.text(), "");
    // Calling an empty std::function throws, so cases with a null check are skipped here.
    if (c.check) c.check(t);
  }
}

// changed() tells whether a flag was given, not whether its value differs from the default, so
// code can tell "--count 1" from no flag at all.
TEST(FlagParsing, ChangedMeansGivenNotDifferent) {
  Tree t;
  ASSERT_TRUE(t.root.Execute({"run", "--count", "1", "--label", "default"}));
  EXPECT_TRUE(t.flag("count").changed());  // same as the default, still given
  EXPECT_TRUE(t.flag("label").changed());
  EXPECT_FALSE(t.flag("ratio").changed());
  EXPECT_FALSE(t.run->FlagChanged("output"));
  // Asking about a name that no flag has gives false, not an error.
  EXPECT_FALSE(t.run->FlagChanged("no-such-flag"));
  EXPECT_EQ(t.flag("ratio").value(), doc::Value(0.5));
  // Setting the flag leaves its recorded default readable.
  EXPECT_EQ(t.flag("label").default_value(), doc::Value(doc::List{"default"}));
}

// Calling Set directly goes through the same splitting, appending and error texts as parsing a
// command line.
TEST(FlagParsing, SetFromCodeBehavesLikeTheCommandLine) {
  Tree t;
  Flag& tags = *t.run->Flags().Lookup("tag");
  ASSERT_TRUE(tags.Set("a,b"));
  ASSERT_TRUE(tags.Set("c"));
  EXPECT_EQ(tags.string_list_value(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(tags.changed());

  Flag& count = *t.run->Flags().Lookup("count");
  auto st = count.Set("ten");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            R"(invalid argument "ten" for "-c, --count" flag: strconv.ParseInt: parsing "ten": invalid syntax)");
  // A rejected value leaves both the old value and the changed mark as they were.
  EXPECT_EQ(count.int_value(), 1);
  EXPECT_FALSE(count.changed());
}

TEST(FlagParsing, RejectsWithPflagMessagesAndPrintsUsage) {
  struct Case {
    Args argv;
    std::string message;
  };
  // Short flags are used up letter by letter, so "-anx" fails only at x and the message shows what
  // was left, "-x". "---x" is bad syntax because the name after the two dashes starts with a dash
  // itself.
  std::vector<Case> cases = {
      {{"run", "--bogus"}, "unknown flag: --bogus"},
      {{"run", "--bogus=1"}, "unknown flag: --bogus"},
      {{"run", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"run", "-anx"}, "unknown shorthand flag: 'x' in -x"},
      {{"run", "---x"}, "bad flag syntax: ---x"},
      {{"run", "--=x"}, "bad flag syntax: --=x"},
      {{"run", "--count"}, "flag needs an argument: --count"},
      {{"run", "-c"}, "flag needs an argument: 'c' in -c"},
      {{"run", "-ac"}, "flag needs an argument: 'c' in -c"},
      {{"run", "--count", "x"},
       R"(invalid argument "x" for "-c, --count" flag: strconv.ParseInt: parsing "x": invalid syntax)"},
      {{"run", "-c", "99999999999999999999"},
       R"(invalid argument "99999999999999999999" for "-c, --count" flag: strconv.ParseInt: parsing "99999999999999999999": value out of range)"},
      {{"run", "--ratio", "abc"},
       R"(invalid argument "abc" for "--ratio" flag: strconv.ParseFloat: parsing "abc": invalid syntax)"},
      {{"run", "--timeout", "5"}, R"(invalid argument "5" for "--timeout" flag: time: missing unit in duration "5")"},
      {{"run", "--timeout", "x"}, R"(invalid argument "x" for "--timeout" flag: time: invalid duration "x")"},
      {{"run", "--all=maybe"},
       R"(invalid argument "maybe" for "-a, --all" flag: strconv.ParseBool: parsing "maybe": invalid syntax)"},
      {{"run", "--tag", R"(a"b)"},
       R"(invalid argument "a\"b" for "-t, --tag" flag: parse error on line 1, column 2: bare " in non-quoted-field)"},
      // Flags of a child are unknown to its parent.
      {{"--count", "1"}, "unknown flag: --count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    Tree t;
    Status st = t.root.Execute(c.argv);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), c.message);
    EXPECT_FALSE(t.ran);
    // The usage shown is that of the command whose flags failed to parse. The case without "run"
    // finds no child command, so the root reports it.
    const Command& shown = c.argv[0] == "run" ? *t.run : t.root;
    // Comparing the whole output also proves that the error text is not written there; it comes
    // back only in the Status.
    EXPECT_EQ(t.out.text(), shown.UsageString() + "\n");
  }
}

TEST(FlagParsing, NearestFlagOfANameWins) {
  Tree t;
  // A local flag may shadow an inherited one of the same name; its shorthand then
  // no longer reaches the hidden one.
  t.run->Flags().AddString("output", "", "local", "Local output");
  ASSERT_TRUE(t.root.Execute({"run", "--output", "x"}));
  EXPECT_EQ(t.run->Flags().Lookup("output")->string_value(), "x");
  EXPECT_FALSE(t.root.PersistentFlags().Lookup("output")->changed());

  // A new tree, because the first one already has its local flag set.
  Tree u;
  u.run->Flags().AddString("output", "", "local", "Local output");
  Status st = u.root.Execute({"run", "-o", "x"});
  ASSERT_FALSE(st);
  // The letter o still belongs to the root's flag, but looking up that flag's name now finds the
  // local one, so LookupShorthand treats the root's flag as hidden.
  EXPECT_EQ(st.error().text(), "unknown shorthand flag: 'o' in -o");
}

// Three mistakes must throw: a name used twice, a shorthand used twice under a new name, and a
// shorthand longer than one letter.
TEST(FlagSet, DuplicateDefinitionsAreProgrammingErrors) {
  FlagSet f;
  f.AddBool("debug", "d", false, "");
  EXPECT_THROW(f.AddString("debug", "", "", ""), std::logic_error);
  EXPECT_THROW(f.AddString("dir", "d", "", ""), std::logic_error);
  EXPECT_THROW(f.AddString("long", "ll", "", ""), std::logic_error);
  f.AddInt("zeta", "", 0, "");
  f.AddInt("alpha", "", 0, "");
  std::vector<std::string> sorted, in_order;
  for (const Flag* x : std::as_const(f).Sorted()) sorted.push_back(x->name());
  for (const Flag* x : std::as_const(f).InOrder()) in_order.push_back(x->name());
  // Neither "dir" nor "long" appears in the lists, so a definition that throws leaves nothing
  // behind in the set.
  EXPECT_EQ(sorted, (std::vector<std::string>{"alpha", "debug", "zeta"}));
  EXPECT_EQ(in_order, (std::vector<std::string>{"debug", "zeta", "alpha"}));
}

}  // namespace
}  // namespace nv::cli
