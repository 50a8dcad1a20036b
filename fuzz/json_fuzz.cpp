// The JSON reader over any bytes (API answers, files of other programs).
// Properties: the plain and the consuming reader agree; whatever the reader
// accepts, the writer writes in every form, and that text reads back to the
// same value and is written again byte for byte the same.
#include <string>

#include "doc/json.hpp"
#include "fuzz_check.hpp"

namespace {

using nv::doc::JsonReadOptions;
using nv::doc::JsonWriteOptions;
using nv::fuzz::SameDoc;
using nv::fuzz::Show;

void RoundTrip(const nv::doc::Value& v, const JsonReadOptions& read, const JsonWriteOptions& write) {
  auto text = nv::doc::ToJson(v, write);
  FUZZ_CHECK(text.has_value(), "a value the reader built cannot be written: " + text.error().text());
  auto back = nv::doc::ParseJson(*text, read);
  FUZZ_CHECK(back.has_value(), "the writer's text does not read: " + back.error().text() + "\n  text: " + *text);
  FUZZ_CHECK(SameDoc(v, *back), "read back differs\n  first:  " + Show(v) + "\n  second: " + Show(*back));
  auto again = nv::doc::ToJson(*back, write);
  FUZZ_CHECK(again.has_value() && *again == *text, "written twice differs\n  first:  " + *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = nv::fuzz::AsText(data, size);
  for (bool keep_number_text : {false, true}) {
    JsonReadOptions read;
    read.keep_number_text = keep_number_text;
    auto v = nv::doc::ParseJson(text, read);
    auto consumed = nv::doc::ParseJsonConsuming(std::string(text), read);
    FUZZ_CHECK(v.has_value() == consumed.has_value(), "ParseJson and ParseJsonConsuming disagree on success");
    if (!v) {
      FUZZ_CHECK(v.error().text() == consumed.error().text(),
                 "different errors: " + v.error().text() + " / " + consumed.error().text());
      continue;
    }
    FUZZ_CHECK(SameDoc(*v, *consumed), "ParseJson and ParseJsonConsuming read different values");
    RoundTrip(*v, read, JsonWriteOptions{});
    RoundTrip(*v, read, JsonWriteOptions{.indent = 2, .escape_html = true, .sort_keys = false});
  }
  return 0;
}
