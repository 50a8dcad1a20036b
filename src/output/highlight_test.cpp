/*
 * Pins the exact bytes the highlighter writes, then checks that colouring adds escapes and changes
 * nothing else. Small builders compose the expected sequences, and a table of documents compares
 * them with real output for JSON, YAML, HTTP and Markdown. StripEscapes and ColoursClosedPerLine
 * state two properties that need no expected text, so they can also run over broken and random
 * input. Further tests cover the chunked writer overload, the emitter on its own, and appending to
 * a string that already has content.
 */
#include "output/highlight.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "output/highlight_lexer.hpp"

namespace nv::output {
namespace {

// Builds a 256-colour foreground sequence, the text and a full reset: C(172, "1") is ESC
// "[38;5;172m", "1", ESC "[0m". The expectations compare bytes, so the order of the parameters
// matters as much as the colour number.
std::string C(int colour, std::string_view text) {
  return "\x1b[38;5;" + std::to_string(colour) + "m" + std::string(text) + "\x1b[0m";
}
std::string Underline(std::string_view text) { return "\x1b[4m" + std::string(text) + "\x1b[0m"; }
// Two sequences open here, colour first and then italic, and one reset ends both. Swapping the two
// would look the same on a terminal but fail the comparison.
std::string Emph(std::string_view text) { return "\x1b[38;5;98m\x1b[3m" + std::string(text) + "\x1b[0m"; }
std::string Strong(std::string_view text) { return "\x1b[38;5;222m\x1b[1m" + std::string(text) + "\x1b[0m"; }

std::string Hl(std::string_view text, Language lang) {
  std::string out;
  Highlight(text, lang, out);
  return out;
}

// Removes the SGR sequences the highlighter writes ("\x1b[" digits and ';' "m").
std::string StripEscapes(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An ESC without a following '[' is kept as an ordinary byte, so stripping never hides stray
    // bytes that the highlighter might have added or damaged.
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
      if (j < s.size() && s[j] == 'm') {
        // Leaves `i` on the 'm'; the loop's own increment then steps past it. If no 'm' ends the
        // digits, the ESC is copied instead and the scan goes on with the byte after it.
        i = j;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Every colour opened is reset before the next line break and before the end.
::testing::AssertionResult ColoursClosedPerLine(std::string_view s) {
  bool open = false;
  for (size_t i = 0; i < s.size(); ++i) {
    // The reset has to be tested before the general opener, because both begin with ESC "[". The
    // sequence is four bytes: three are skipped here and the loop skips the fourth.
    if (s.substr(i).starts_with("\x1b[0m")) {
      open = false;
      i += 3;
    } else if (s.substr(i).starts_with("\x1b[")) {
      // Opening twice in a row, as Emph and Strong do, just leaves the flag set; a single reset
      // clears it.
      open = true;
    } else if (s[i] == '\n' && open) {
      return ::testing::AssertionFailure() << "colour open across the line break at byte " << i;
    }
  }
  if (open) return ::testing::AssertionFailure() << "colour still open at the end";
  return ::testing::AssertionSuccess();
}

// One table row: `in` must come back unchanged once escapes are stripped, and `want` is the full
// output, including the blanks and line breaks that carry no colour.
struct Case {
  const char* name;
  Language lang;
  std::string in;
  std::string want;
};

TEST(Highlight, TokensGetTheStyleColours) {
  // Shared by the HTTP and Markdown rows, which expect an embedded JSON body to be coloured
  // exactly like a JSON document.
  const std::string json_body = C(247, "{") + C(74, "\"a\"") + C(247, ":") + C(172, "1") + C(247, "}") + "\n";
  // Neighbouring tokens of the same colour are expected as one run: the final "]}" of the first
  // row sits in a single C(247, ...), while a blank between two tokens splits them into separate
  // runs.
  const std::vector<Case> cases = {
      {"json", Language::Json, R"({"a": 1, "b": [true, null, "x", -2.5e3]})",
       C(247, "{") + C(74, "\"a\"") + C(247, ":") + " " + C(172, "1") + C(247, ",") + " " + C(74, "\"b\"") +
           C(247, ":") + " " + C(247, "[") + C(204, "true") + C(247, ",") + " " + C(204, "null") + C(247, ",") + " " +
           C(150, "\"x\"") + C(247, ",") + " " + C(172, "-2.5e3") + C(247, "]}")},
      {"json key with escaped quote, key before a line break", Language::Json, "{\"a\\\"b\"\n: \"v\\\\\"}",
       C(247, "{") + C(74, "\"a\\\"b\"") + "\n" + C(247, ":") + " " + C(150, "\"v\\\\\"") + C(247, "}")},
      {"yaml", Language::Yaml,
       "a: x\nb: 1\nc:\n  - true\n  - \"q\" # note\n---\nd: |\n  line: 1\n\n  more\ne: ~\nf: [1, two]\n",
       C(74, "a") + C(247, ":") + " " + C(150, "x") + "\n" + C(74, "b") + C(247, ":") + " " + C(172, "1") + "\n" +
           C(74, "c") + C(247, ":") + "\n  " + C(247, "-") + " " + C(204, "true") + "\n  " + C(247, "-") + " " +
           C(150, "\"q\"") + " " + C(247, "# note") + "\n" + C(249, "---") + "\n" + C(74, "d") + C(247, ":") + " " +
           C(247, "|") + "\n  " + C(150, "line: 1") + "\n\n  " + C(150, "more") + "\n" + C(74, "e") + C(247, ":") +
           " " + C(204, "~") + "\n" + C(74, "f") + C(247, ":") + " " + C(247, "[") + C(172, "1") + C(247, ",") + " " +
           C(150, "two") + C(247, "]") + "\n"},
      {"yaml block scalar ends at a sibling key of a sequence item", Language::Yaml, "- k: |\n    text\n  other: 2\n",
       C(247, "-") + " " + C(74, "k") + C(247, ":") + " " + C(247, "|") + "\n    " + C(150, "text") + "\n  " +
           C(74, "other") + C(247, ":") + " " + C(172, "2") + "\n"},
      {"yaml quoted key, url value", Language::Yaml, "\"a b\": http://x:80/y\n",
       C(74, "\"a b\"") + C(247, ":") + " " + C(150, "http://x:80/y") + "\n"},
      {"http request with json body", Language::Http,
       "POST https://api.x/v1/c HTTP/1.1\nContent-Type: application/json\nAuthorization: **HIDDEN**\n\n{\"a\":1}\n",
       C(204, "POST") + " " + C(249, "https://api.x/v1/c") + " " + C(204, "HTTP") + "/" + C(172, "1.1") + "\n" +
           Underline("Content-Type") + ": " + C(150, "application/json") + "\n" + Underline("Authorization") + ": " +
           C(150, "**HIDDEN**") + "\n\n" + json_body},
      {"http response with a plain body", Language::Http,
       "HTTP/1.1 404 Not Found\ncontent-type: text/html\n\n{\"a\":1}\n",
       C(204, "HTTP") + "/" + C(172, "1.1") + " " + C(172, "404") + " " + C(74, "Not Found") + "\n" +
           Underline("content-type") + ": " + C(150, "text/html") + "\n\n{\"a\":1}\n"},
      {"markdown", Language::Markdown,
       "# Title\n## Sub\nUse `code`, *em* and **strong**.\n- item\n2. [docs](https://x)\n```json\n{\"a\":1}\n```\n",
       C(74, "# Title") + "\n" + C(74, "## Sub") + "\nUse " + C(150, "`code`") + ", " + Emph("*em*") + " and " +
           Strong("**strong**") + ".\n" + C(204, "-") + " item\n" + C(204, "2.") + " [" + C(74, "docs") + "](" +
           Underline("https://x") + ")\n" + C(150, "```json") + "\n" + json_body + C(150, "```") + "\n"},
      {"markdown leaves snake_case, lone marks and unclosed fences alone", Language::Markdown,
       "created_at and 2*3*4 cost $5 * 2\n#no heading\n```sh\nnever closed\n",
       "created_at and 2*3*4 cost $5 * 2\n#no heading\n```sh\nnever closed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = Hl(c.in, c.lang);
    EXPECT_EQ(got, c.want);
    // Separates the two kinds of failure: a wrong colour breaks the check above alone, while lost
    // or altered text breaks this one too.
    EXPECT_EQ(StripEscapes(got), c.in);
  }
}

TEST(Highlight, MarkdownIsShownAsSource) {
  const std::string page = "# CLI Configuration\n\nRun `norvane help`.\n";
  EXPECT_EQ(Markdown(page, false), page);
  std::string coloured = Markdown(page, true);
  EXPECT_EQ(coloured, C(74, "# CLI Configuration") + "\n\nRun " + C(150, "`norvane help`") + ".\n");
}

TEST(Highlight, StreamingGivesTheSameBytesInChunks) {
  // The 20000 elements come to about 549,000 bytes before any colour is added, several times the
  // 80 KiB limit checked below, so the output cannot fit in one chunk. The closing "null" follows
  // the last comma and keeps the array valid JSON.
  std::string big = "[";
  for (int i = 0; i < 20000; ++i) big += "{\"id\": " + std::to_string(i) + ", \"name\": \"n\"},\n";
  big += "null]\n";
  class Chunks : public io::Writer {
   public:
    // Copies the bytes, so the check does not depend on the view staying valid after the call
    // returns.
    void Write(std::string_view c) override { parts.emplace_back(c); }
    std::vector<std::string> parts;
  } chunks;
  Highlight(big, Language::Json, chunks);
  std::string joined;
  for (const auto& p : chunks.parts) joined += p;
  EXPECT_EQ(joined, Hl(big, Language::Json));
  EXPECT_GT(chunks.parts.size(), 2u);
  for (const auto& p : chunks.parts) EXPECT_LT(p.size(), 80u * 1024);
}

// Inputs that break every grammar: random bytes, mangled documents, deep
// nesting, NUL bytes, invalid UTF-8, lone quotes and fences. ESC is left out of
// the random bytes only because stripping could not tell it from our escapes.
std::vector<std::string> HostileInputs() {
  // The fixed seed and the plain `%` arithmetic give the same inputs on each run, so the input
  // index printed by a failing test can be found again.
  std::mt19937 rng(12345);
  // The input with NUL bytes passes its length, 9, because a C string would end at its first byte.
  std::vector<std::string> inputs = {
      "",
      "\"",
      "{\"a",
      "\"abc\\",
      std::string("\0\0{\"\0\":\0}", 9),
      "\xff\xfe\xc3(\xe2\x82 \xf0\x9f\x98",
      std::string(10000, '[') + std::string(10000, '{'),
      std::string(20000, '"'),
      "- - - : : ? ? |\n  |\n'unclosed\n\"also\n{[{[\n...\n---",
      "GET\nHTTP/\nHTTP/1.1\r\n: x\r\n\r\n{\"a\": [1,",
      "POST /x HTTP/1.1\nContent-Type: application/json\n\n{{{{\"\"\"::,,]]",
      "```\n```json\n{\"a\"\n```\n``` \n`` ` ```` ` `\n",
  };
  std::string marks;
  // Builds 150,000 bytes on one line, full of openers whose closers are missing or misplaced. A
  // lexer that searched to the line's end from each of them would take quadratic time.
  for (int i = 0; i < 5000; ++i) marks += "*a _b **c __d ~~e [f](g ![h ` ";
  inputs.push_back(marks);
  const std::string seeds[] = {
      "{\"items\": [{\"id\": \"c-1\", \"n\": 1.5e-7, \"ok\": true, \"x\": null}], \"data\": []}\n",
      "a: 1\nb:\n  - \"x\\\"y\"\n  - 'it''s'\n  - {k: v, l: [1, 2]}\nc: |\n  text\n# c\n",
      "PUT https://h/p?q=1 HTTP/1.1\nContent-Type: application/json\n  folded\n\n{\"a\": [1, 2]}\n",
      "# T\n## S\n- *a* **b** `c` ~~d~~ [e](f)\n```yaml\nk: v\n```\n> quote\n1. one\n",
  };
  // Each of the four seeds is mutated 100 times with 1 to 12 random edits, which keeps the
  // documents close enough to valid to get deep into the lexers.
  for (int n = 0; n < 400; ++n) {
    std::string s = seeds[n % 4];
    int edits = 1 + static_cast<int>(rng() % 12);
    // The emptiness check protects `rng() % s.size()` from a division by zero.
    for (int k = 0; k < edits && !s.empty(); ++k) {
      size_t at = rng() % s.size();
      char b = static_cast<char>(rng() % 256);
      if (b == '\x1b') b = '\x1c';
      switch (rng() % 3) {
        case 0: s[at] = b; break;
        case 1: s.insert(s.begin() + static_cast<long>(at), b); break;
        // Removes one to four bytes; erase stops at the end of the string when fewer remain.
        default: s.erase(at, 1 + rng() % 4); break;
      }
    }
    inputs.push_back(s);
  }
  for (int n = 0; n < 200; ++n) {
    std::string s(rng() % 300, '\0');
    for (char& c : s) {
      c = static_cast<char>(rng() % 256);
      // Turning ESC into a line break rather than another control byte gives the random inputs
      // more line starts, where much of the lexing is decided.
      if (c == '\x1b') c = '\n';
    }
    inputs.push_back(s);
  }
  return inputs;
}

TEST(Highlight, OutputIsTheInputWithEscapesOnly) {
  const auto inputs = HostileInputs();
  // Every input goes through every language, not just the one it resembles: 613 inputs times four
  // languages.
  for (Language lang : {Language::Json, Language::Yaml, Language::Http, Language::Markdown}) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "language " << static_cast<int>(lang) << ", input " << i);
      std::string out = Hl(inputs[i], lang);
      // A fatal assertion, so the first bad input ends the test instead of flooding the log with
      // hundreds of long strings.
      ASSERT_EQ(StripEscapes(out), inputs[i]);
      ASSERT_TRUE(ColoursClosedPerLine(out));
    }
  }
}

// A token that spans lines (none of our lexers make one today) must still
// close its colour at each line break, or a per-line prefix would be coloured.
TEST(Highlight, EmitterClosesColourAtLineBreaks) {
  const std::string text = "ab\n\ncd\nef";
  std::string out;
  hl::Emitter e(out, nullptr);
  std::string_view v(text);
  // The first token is "ab\n\ncd" and the second starts at the line break before "ef". The empty
  // line gets no escapes at all, and the break at the seam of the merged tokens still falls
  // outside the colour.
  e.Emit(hl::Tok::String, v.substr(0, 6));
  e.Emit(hl::Tok::String, v.substr(6));  // adjacent, same class: merged
  e.Finish();
  EXPECT_EQ(out, C(150, "ab") + "\n\n" + C(150, "cd") + "\n" + C(150, "ef"));
}

TEST(Highlight, AppendsToWhatIsAlreadyThere) {
  // Highlight must append to `out`, never clear it, since callers may build a longer text in one
  // string.
  std::string out = "prefix:";
  Highlight("true", Language::Json, out);
  EXPECT_EQ(out, "prefix:" + C(204, "true"));
}

}  // namespace
}  // namespace nv::output
