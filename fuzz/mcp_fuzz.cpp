// What the MCP bridge reads: lines from the client (JSON-RPC), taken as they
// arrive, and the API's event-stream answers. Input: one byte for the chunk
// size the client's writes arrive in, one for the longest line allowed, then
// the bytes. Properties: the line reader gives exactly the input's lines
// whatever the chunks; a request that decodes is re-encoded as JSON that
// decodes to the same request and encodes to the same text; compacting JSON
// keeps its value and is idempotent; the data line picked from an event
// stream is the last "data: " line's text, a part of the body.
#include <algorithm>
#include <string>

#include "doc/json.hpp"
#include "fuzz_check.hpp"
#include "io/line_reader.hpp"
#include "io/reader.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/sse.hpp"

namespace {

using nv::fuzz::SameDoc;

// A client that writes its bytes `chunk` at a time.
class ChunkedReader final : public nv::io::Reader {
 public:
  ChunkedReader(std::string_view bytes, size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  nv::Result<std::string> ReadAll() override {
    std::string rest(bytes_.substr(pos_));
    pos_ = bytes_.size();
    return rest;
  }
  nv::Result<size_t> Read(char* buf, size_t size) override {
    size_t n = std::min({size, chunk_, bytes_.size() - pos_});
    bytes_.copy(buf, n, pos_);
    pos_ += n;
    return n;
  }
  nv::Result<bool> IsCharDevice() override { return false; }

 private:
  std::string_view bytes_;
  size_t chunk_;
  size_t pos_ = 0;
};

// The lines of `text` as the reader promises them: split at line feeds, a
// carriage return ending a line dropped (also on a last line without a line
// feed, as Go's bufio.ScanLines does), a last line without one counted.
// `sizes` gets each line's size as sent, line feed included.
std::vector<std::string> ExpectedLines(std::string_view text, std::vector<size_t>* sizes = nullptr) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (sizes != nullptr) sizes->push_back(line.size() + (nl == std::string_view::npos ? 0 : 1));
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

void CheckRequest(std::string_view line) {
  auto req = nv::mcp::DecodeRequest(line);
  if (!req) {
    FUZZ_CHECK(req.error().code == nv::mcp::kParseError || req.error().code == nv::mcp::kInvalidRequest,
               "unknown failure code " + std::to_string(req.error().code));
    return;
  }
  std::string posted = nv::mcp::EncodeRequest(*req);
  // An id is passed on as it was sent: a number past a double's range is JSON
  // all the same, so numbers are read as their text here.
  const nv::doc::JsonReadOptions as_text{.keep_number_text = true};
  FUZZ_CHECK(nv::doc::ParseJson(posted, as_text).has_value(), "the request posted is not JSON: " + posted);
  auto again = nv::mcp::DecodeRequest(posted);
  FUZZ_CHECK(again.has_value(), "our own request does not decode: " + posted);
  FUZZ_CHECK(again->JSONRPC == req->JSONRPC && again->ID == req->ID && again->Method == req->Method &&
                 again->Params == req->Params,
             "decodes to another request: " + posted);
  FUZZ_CHECK(nv::mcp::EncodeRequest(*again) == posted, "encoded twice differs: " + posted);

  nv::mcp::JSONRPCResponse answer;
  answer.ID = req->ID;
  answer.Error = nv::mcp::RPCError{nv::mcp::kInternalError, req->Method, req->Params};
  std::string answered = nv::mcp::EncodeResponse(answer);
  FUZZ_CHECK(nv::doc::ParseJson(answered, as_text).has_value(), "the error answer is not JSON: " + answered);

  auto whole = nv::doc::ParseJson(line);
  if (!whole) return;
  std::string compact = nv::mcp::CompactJson(line);
  auto compacted = nv::doc::ParseJson(compact);
  FUZZ_CHECK(compacted.has_value() && SameDoc(*whole, *compacted), "compacting changed the value: " + compact);
  FUZZ_CHECK(nv::mcp::CompactJson(compact) == compact, "compacting twice differs: " + compact);
}

void CheckEventStream(std::string_view body) {
  std::optional<std::string> want;
  for (const std::string& raw : ExpectedLines(body)) {
    std::string_view line = nv::mcp::TrimSpace(raw);
    if (line.starts_with("data: ")) want = std::string(line.substr(6));
  }
  auto got = nv::mcp::LastDataLine(body);
  FUZZ_CHECK(got.has_value() == want.has_value() && (!got || *got == *want),
             "picked \"" + std::string(got.value_or("<none>")) + "\", the last data line holds \"" +
                 want.value_or("<none>") + "\"");
  if (got) FUZZ_CHECK(got->data() >= body.data() && got->data() + got->size() <= body.data() + body.size(),
                      "the data line is not a part of the body");
  std::string_view trimmed = nv::mcp::TrimSpace(body);
  FUZZ_CHECK(nv::mcp::TrimSpace(trimmed) == trimmed, "trimming twice differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t chunk = 1 + data[0] % 64;
  size_t max = 1 + data[1];
  std::string_view text = nv::fuzz::AsText(data + 2, size - 2);

  ChunkedReader in(text, chunk);
  nv::io::LineReader lines(in, max);
  std::vector<size_t> sizes;
  std::vector<std::string> want = ExpectedLines(text, &sizes);
  size_t i = 0;
  for (;; ++i) {
    auto line = lines.Next();
    // A last line without a line feed that fills the limit exactly may go either way:
    // the reader cannot know it is the last before the input ends.
    if (!line) {
      bool open_last = i + 1 == want.size() && !text.ends_with('\n') && sizes[i] == max;
      FUZZ_CHECK(lines.too_long() && i < want.size() && (sizes[i] > max || open_last),
                 "line " + std::to_string(i) + " refused: " + line.error().text());
      break;
    }
    if (*line) FUZZ_CHECK(i < sizes.size() && sizes[i] <= max, "line " + std::to_string(i) + " is over the limit");
    if (!*line) {
      FUZZ_CHECK(i == want.size(), "input ended after " + std::to_string(i) + " of " + std::to_string(want.size()) +
                                       " lines");
      break;
    }
    FUZZ_CHECK(i < want.size() && **line == want[i], "line " + std::to_string(i) + " read as \"" +
                                                         std::string(**line) + "\"");
    CheckRequest(**line);
  }
  CheckEventStream(text);
  return 0;
}
