// JMESPath over a fuzzed expression (first line) and JSON document (the rest).
// Properties: a search never changes the document it looks at; reading only
// the parts NeededShape names and then searching gives the answer (or the
// error) searching the whole document gives; a document the whole read
// refuses is refused by the pruned read with the same error.
#include <string>

#include "doc/json.hpp"
#include "fuzz_check.hpp"
#include "output/jmespath/jmespath.hpp"
#include "output/jmespath/needs.hpp"

using nv::fuzz::Show;

namespace {

std::string Outcome(const nv::Result<nv::doc::Value>& r) {
  return r ? Show(*r) : "error: " + r.error().text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [expression_text, document_text] = nv::fuzz::SplitFirstLine(nv::fuzz::AsText(data, size));
  auto expression = nv::jmespath::Compile(expression_text);
  if (!expression) return 0;

  std::unique_ptr<nv::doc::JsonShape> shape = nv::jmespath::NeededShape(*expression);
  nv::doc::JsonReadOptions pruned_options;
  pruned_options.shape = shape.get();
  auto whole = nv::doc::ParseJson(document_text);
  auto pruned = nv::doc::ParseJson(document_text, pruned_options);
  FUZZ_CHECK(whole.has_value() == pruned.has_value(),
             "whole read: " + Outcome(whole) + "\n  pruned read: " + Outcome(pruned));
  if (!whole) {
    FUZZ_CHECK(whole.error().text() == pruned.error().text(),
               "different errors: " + whole.error().text() + " / " + pruned.error().text());
    return 0;
  }

  const nv::doc::Value before = *whole;
  const std::string before_text = Show(before);
  auto answer = nv::jmespath::Search(*expression, *whole);
  FUZZ_CHECK(nv::fuzz::SameDoc(before, *whole) && Show(*whole) == before_text,
             "the search changed its input\n  before: " + before_text + "\n  after:  " + Show(*whole));

  auto pruned_answer = nv::jmespath::Search(*expression, *pruned);
  FUZZ_CHECK(Outcome(answer) == Outcome(pruned_answer),
             "whole document: " + Outcome(answer) + "\n  pruned document: " + Outcome(pruned_answer) +
                 "\n  pruned read: " + Show(*pruned));
  return 0;
}
