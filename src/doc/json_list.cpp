// A large answer is most often one list of records. Written through here it
// is never held as a whole document: each record is read, written and
// dropped, and the text behind it goes back to the system.
#include <string>
#include <string_view>

#include "doc/json.hpp"
#include "sys/large_buffer.hpp"

namespace nv::doc {
namespace {

// Output is handed on in chunks of about this size; the text read is given back in steps of this.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kReleaseStep = size_t{4} << 20;

}  // namespace

Result<bool> WriteJsonListConsuming(std::string& text, const JsonReadOptions& read, Sink& sink,
                                    const JsonWriteOptions& write) {
  auto elements = JsonListElements(text, read);
  if (!elements) return Fail(elements.error());
  if (!*elements) return false;
  if ((*elements)->empty()) {
    sink.Write("[]");
  } else {
    const bool indented = write.indent > 0;
    JsonWriteOptions inner = write;
    inner.depth = write.depth + 1;
    const std::string open = indented ? "\n" + std::string(inner.depth * static_cast<size_t>(write.indent), ' ') : "";
    std::string chunk = "[";
    chunk.reserve(2 * kChunk);
    const char* released = text.data();
    for (size_t i = 0; i < (*elements)->size(); ++i) {
      std::string_view element = (**elements)[i];
      // The text was checked whole: each element reads as it would in place.
      auto value = ParseJson(element, read);
      if (!value) return Fail(value.error());
      if (i > 0) chunk += ',';
      chunk += open;
      if (auto st = WriteJson(*value, chunk, inner); !st) return Fail(st.error());
      if (chunk.size() >= kChunk) {
        sink.Write(chunk);
        chunk.clear();
      }
      const char* done = element.data() + element.size();
      if (static_cast<size_t>(done - released) >= kReleaseStep) {
        sys::ReleasePages(released, done);
        released = done;
      }
    }
    if (indented) chunk += "\n" + std::string(write.depth * static_cast<size_t>(write.indent), ' ');
    chunk += ']';
    sink.Write(chunk);
  }
  std::string().swap(text);
  return true;
}

}  // namespace nv::doc
