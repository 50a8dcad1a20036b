#include "archive/tar_gz_reader.hpp"

#include <array>

#include "archive/libarchive_loader.hpp"

namespace nv::archive {

namespace {

EntryType TypeOf(const LibarchiveApi& api, struct archive_entry* entry) {
  // A tar hard link is stored with a regular file's type and no data of its own:
  // the link target is what tells it apart.
  if (api.entry_hardlink(entry) != nullptr) return EntryType::Hardlink;
  switch (api.entry_filetype(entry)) {
    case AE_IFREG: return EntryType::File;
    case AE_IFDIR: return EntryType::Directory;
    case AE_IFLNK: return EntryType::Symlink;
    default: return EntryType::Other;
  }
}

}  // namespace

Result<std::unique_ptr<TarGzReader>> TarGzReader::Open(std::string_view gzip_tar) {
  // Every gzip member starts with these two bytes (RFC 1952); anything else (an
  // HTML page, a plain tar, nothing) is refused before libarchive guesses at it.
  if (!gzip_tar.starts_with("\x1f\x8b")) return Fail("gzip: invalid header");
  auto api = Libarchive();
  if (!api) return std::unexpected(api.error());
  struct ::archive* reader = (*api)->read_new();
  if (reader == nullptr) return Fail("libarchive: out of memory");
  std::unique_ptr<TarGzReader> self(new TarGzReader(*api, reader));
  // Only gzip and tar: every other format libarchive knows is code an attacker
  // could aim a download at, and none of it is needed here.
  if ((*api)->read_support_filter_gzip(reader) != ARCHIVE_OK || (*api)->read_support_format_tar(reader) != ARCHIVE_OK)
    return Fail(self->LastError());
  if ((*api)->read_open_memory(reader, gzip_tar.data(), gzip_tar.size()) != ARCHIVE_OK) return Fail(self->LastError());
  // libarchive chose its filters as it opened; without gzip among them it would go
  // on to read the bytes as they are.
  if ((*api)->filter_code(reader, 0) != ARCHIVE_FILTER_GZIP) return Fail("gzip: invalid header");
  return self;
}

TarGzReader::~TarGzReader() { api_->read_free(reader_); }

Error TarGzReader::LastError() const {
  const char* text = api_->error_string(reader_);
  return Error::New(text != nullptr ? text : "reading the archive failed");
}

Result<std::optional<Entry>> TarGzReader::Next() {
  struct archive_entry* entry = nullptr;
  int rc = api_->read_next_header(reader_, &entry);
  if (rc == ARCHIVE_EOF) return std::nullopt;
  // A warning (a name that does not convert to the locale's character set) still
  // gives a whole entry; anything worse means the stream cannot be trusted further.
  if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return Fail(LastError());
  const char* name = api_->entry_pathname(entry);
  if (name == nullptr) name = api_->entry_pathname_utf8(entry);
  Entry out;
  out.name = name != nullptr ? name : "";
  out.type = TypeOf(*api_, entry);
  out.size = out.type == EntryType::File ? api_->entry_size(entry) : 0;
  return out;
}

Status TarGzReader::ReadData(const DataSink& sink) {
  std::array<char, 64 * 1024> block{};
  for (;;) {
    la_ssize_t n = api_->read_data(reader_, block.data(), block.size());
    if (n == 0) return {};
    if (n < 0) return Fail(LastError());
    if (auto st = sink(std::string_view(block.data(), static_cast<size_t>(n))); !st) return st;
  }
}

}  // namespace nv::archive
