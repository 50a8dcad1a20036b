// The YAML reader over any bytes (kubeconfigs, settings files, request bodies).
// Properties: whatever the reader accepts, the writer writes, and that text
// reads back to the same value and is written again byte for byte the same;
// JSON is YAML, so our JSON text of the value reads back as YAML to it too.
#include <string>
#include <vector>

#include "doc/json.hpp"
#include "doc/yaml.hpp"
#include "fuzz_check.hpp"

using nv::fuzz::SameDoc;
using nv::fuzz::Show;

namespace {

// Whether a map key holds a run of more digits than 64 bits count: the key
// order compares such runs as Go's YAML library does, wrapping, which is no
// strict order, so the order written then depends on the order read.
bool KeyWithHugeNumber(const nv::doc::Value& v) {
  return nv::fuzz::AnyMemberName(v, [](std::string_view name) {
    size_t run = 0;
    for (char c : name) {
      run = (c >= '0' && c <= '9') ? run + 1 : 0;
      if (run >= 19) return true;
    }
    return false;
  });
}

// Whether a map key, written as a JSON string, is longer than the 1024
// characters YAML allows an implicit key: such JSON is no YAML (libyaml and
// Go's YAML library refuse it alike), so the JSON-as-YAML check passes it over.
bool KeyTooLongForYaml(const nv::doc::Value& v) {
  std::string written;
  return nv::fuzz::AnyMemberName(v, [&written](std::string_view name) {
    written.clear();
    nv::doc::AppendJsonString(written, name, false);
    return written.size() > 1000;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = nv::doc::ParseYaml(nv::fuzz::AsText(data, size));
  if (!v) return 0;
  for (bool sort_keys : {true, false}) {
    auto text = nv::doc::ToYaml(*v, nv::doc::YamlWriteOptions{.sort_keys = sort_keys});
    FUZZ_CHECK(text.has_value(), "a value the reader built cannot be written: " + text.error().text());
    auto back = nv::doc::ParseYaml(*text);
    FUZZ_CHECK(back.has_value(), "the writer's text does not read: " + back.error().text() + "\n  text: " + *text);
    FUZZ_CHECK(SameDoc(*v, *back), "read back differs\n  first:  " + Show(*v) + "\n  second: " + Show(*back) +
                                       "\n  yaml: " + *text);
    auto again = nv::doc::ToYaml(*back, nv::doc::YamlWriteOptions{.sort_keys = sort_keys});
    if (sort_keys && KeyWithHugeNumber(*v)) continue;
    FUZZ_CHECK(again.has_value(), "the value read back cannot be written");
    if (*again != *text) {
      // One trip may settle a number's kind (a float -0 is written "-0", which
      // reads as the integer 0, as in Go's YAML library); from then on the
      // text must stay put.
      auto third = nv::doc::ParseYaml(*again);
      FUZZ_CHECK(third.has_value() && SameDoc(*back, *third), "the second text reads differently: " + *again);
      auto settled = nv::doc::ToYaml(*third, nv::doc::YamlWriteOptions{.sort_keys = sort_keys});
      FUZZ_CHECK(settled.has_value() && *settled == *again, "written three times differs\n  second: " + *again);
    }
  }
  if (KeyTooLongForYaml(*v)) return 0;
  // YAML 1.1 (libyaml, Go's YAML library) reads a raw U+0085 as a line break,
  // even inside quotes, and refuses the noncharacters U+FFFE and U+FFFF as not
  // printable; JSON writers (ours, Go's) leave all three raw: no YAML then.
  auto json = nv::doc::ToJson(*v);
  if (json && json->find("\xc2\x85") == std::string::npos && json->find("\xef\xbf\xbe") == std::string::npos &&
      json->find("\xef\xbf\xbf") == std::string::npos) {
    auto as_yaml = nv::doc::ParseYaml(*json);
    FUZZ_CHECK(as_yaml.has_value(), "our JSON does not read as YAML: " + as_yaml.error().text() + "\n  json: " + *json);
    FUZZ_CHECK(SameDoc(*v, *as_yaml), "our JSON reads as YAML differently\n  json: " + *json + "\n  yaml read: " +
                                          Show(*as_yaml));
  }
  return 0;
}
