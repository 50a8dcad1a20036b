/*
 * Builds a multipart/form-data body in one growing string and returns it with the Content-Type
 * that names its boundary. BuildMultipart drives the work: New draws the boundary, StartPart
 * writes the delimiter and headers for text fields and files alike, writeUpload reads a file
 * straight into the builder's buffer, and Close ends the form before Take moves the bytes out. A
 * part has no end mark of its own; the next delimiter ends it, so content must follow its headers
 * before another part starts.
 */
#include "http/multipart.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/errno_text.hpp"
#include "sys/random.hpp"

namespace nv::http {

namespace {

// Closes the descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads the whole file into the end of `out`; errno on failure, 0 on success.
int ReadAll(int fd, std::string& out) {
  struct stat st {};
  // The size is only a hint that saves regrowth; the loop below reads to the end whatever fstat
  // said, so a failure here is ignored.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(out.size() + static_cast<size_t>(st.st_size) + 256);
  constexpr size_t kChunk = 64 * 1024;
  for (;;) {
    size_t old = out.size();
    out.resize(old + kChunk);
    ssize_t n = ::read(fd, out.data() + old, kChunk);
    if (n < 0) {
      // Cutting back first means a retry after EINTR starts at the old end, and a failure leaves
      // no filler bytes in the form.
      out.resize(old);
      if (errno == EINTR) continue;
      return errno;
    }
    out.resize(old + static_cast<size_t>(n));
    if (n == 0) return 0;
  }
}

}  // namespace

Result<FormBuilder> FormBuilder::New() {
  auto raw = sys::RandomBytes(30);
  if (!raw) return std::unexpected(raw.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string boundary;
  // Unsigned bytes keep the shift from going negative: 0xA7 gives 10 and 7, so "a7".
  for (unsigned char c : *raw) {
    boundary.push_back(kHex[c >> 4]);
    boundary.push_back(kHex[c & 15]);
  }
  return FormBuilder(std::move(boundary));
}

std::string FormBuilder::ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

Status FormBuilder::StartPart(std::string_view disposition, std::string_view content_type) {
  if (closed_) return Fail("multipart: can't write to a closed form");
  // The CRLF before a delimiter belongs to the delimiter, not to the content before it; an empty
  // buffer marks the first part, which needs none.
  out_ += out_.empty() ? "--" : "\r\n--";
  out_ += boundary_;
  out_ += "\r\nContent-Disposition: ";
  out_ += disposition;
  out_ += "\r\n";
  if (!content_type.empty()) {
    out_ += "Content-Type: ";
    out_ += content_type;
    out_ += "\r\n";
  }
  out_ += "\r\n";
  return {};
}

Status FormBuilder::WriteField(std::string_view name, std::string_view value) {
  if (auto ok = StartPart("form-data; name=\"" + EscapeFormName(name) + "\"", ""); !ok) return ok;
  out_.append(value);
  return {};
}

Status FormBuilder::CreateFormFile(std::string_view field, std::string_view filename) {
  return StartPart("form-data; name=\"" + EscapeFormName(field) + "\"; filename=\"" + EscapeFormName(filename) + "\"",
                   "application/octet-stream");
}

Status FormBuilder::Close() {
  if (closed_) return Fail("multipart: form already closed");
  out_ += "\r\n--";
  out_ += boundary_;
  out_ += "--\r\n";
  closed_ = true;
  return {};
}

std::string EscapeFormName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "///" has been trimmed to "/" by now, and "dir/sub/" to "dir/sub", whose last slash leaves
  // "sub".
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Status writeUpload(FormBuilder& form, std::string_view field, std::string_view path) {
  std::string p(path);
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Fail("opening attachment " + Quote(path) + ": open " + p + ": " + sys::ErrnoText(errno));
  // Opening comes first, so a file that can't be opened adds nothing to the form. A directory
  // opens but fails in read, after its part's headers are already in the buffer.
  if (auto ok = form.CreateFormFile(field, BaseName(path)); !ok) return ok;
  if (int err = ReadAll(fd.get(), form.content()); err != 0)
    return Fail("reading attachment " + Quote(path) + ": read " + p + ": " + sys::ErrnoText(err));
  return {};
}

Result<std::pair<std::string, std::string>> BuildMultipart(
    const std::vector<std::pair<std::string, std::string>>& fields, const std::vector<FormUpload>& uploads) {
  auto form = FormBuilder::New();
  if (!form) return std::unexpected(form.error());
  for (const auto& [name, value] : fields)
    if (auto ok = form->WriteField(name, value); !ok) return std::unexpected(ok.error());
  for (const FormUpload& u : uploads)
    if (auto ok = writeUpload(*form, u.Field, u.Path); !ok) return std::unexpected(ok.error());
  if (auto ok = form->Close(); !ok) return std::unexpected(ok.error());
  std::string content_type = form->ContentType();
  return std::pair{std::move(*form).Take(), std::move(content_type)};
}

}  // namespace nv::http
