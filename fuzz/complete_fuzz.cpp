// The service's list answers as shell completion reads them, and the lists it
// keeps in the cache folder (any bytes). Properties: every value offered is one
// word the shell can take (not empty, no space, no control character) and comes
// once; descriptions carry no control character; a kept list reads back as it
// was written, and a file that reads as a list is written back the same.
#include <set>
#include <string>

#include "api/catalogue.hpp"
#include "complete/list_cache.hpp"
#include "complete/live_ids.hpp"
#include "doc/json.hpp"
#include "fuzz_check.hpp"
#include "io/visible_text.hpp"

namespace {

using nv::complete::CachedList;
using nv::complete::Candidate;

const std::string kKey = "profiles.default\nhttp://127.0.0.1/v1\nlist-clusters";

bool Visible(const std::string& s) { return nv::io::ReplaceControls(s) == s; }

void CheckRoundTrip(const CachedList& list) {
  auto back = nv::complete::DecodeList(kKey, nv::complete::EncodeList(kKey, list));
  FUZZ_CHECK(back.has_value(), "a list written could not be read back");
  FUZZ_CHECK(back->candidates == list.candidates, "a list read back differs from the one written");
  FUZZ_CHECK(back->fetched == list.fetched, "a list's fetch time changed through the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto answer = nv::doc::ParseJson(text)) {
    for (const nv::api::ArgSource& source : nv::api::ArgSources()) {
      if (source.list.empty()) continue;
      std::vector<Candidate> got = nv::complete::CandidatesIn(*answer, source, "eu");
      std::set<std::string> seen;
      for (const Candidate& c : got) {
        FUZZ_CHECK(!c.value.empty() && c.value.find(' ') == std::string::npos, c.value);
        FUZZ_CHECK(Visible(c.value) && Visible(c.label), c.value + "\t" + c.label);
        FUZZ_CHECK(seen.insert(c.value).second, "offered twice: " + c.value);
      }
      CheckRoundTrip(CachedList{got, std::chrono::system_clock::time_point(std::chrono::milliseconds(size))});
    }
  }
  if (auto kept = nv::complete::DecodeList(kKey, text)) CheckRoundTrip(*kept);
  return 0;
}
