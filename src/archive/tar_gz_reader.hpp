// A gzip-compressed tar archive held in memory, read entry by entry through
// libarchive (loaded on first use): each entry's name, type and size, then its
// data in blocks. Nothing is written anywhere: what to keep, and where, is the
// caller's business.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "result/error.hpp"

struct archive;

namespace nv::archive {

struct LibarchiveApi;

enum class EntryType : uint8_t { File, Directory, Symlink, Hardlink, Other };

struct Entry {
  /// As stored in the archive: not cleaned, possibly absolute or with "..".
  std::string name;
  EntryType type = EntryType::Other;
  /// Bytes of data (zero for anything but a file).
  int64_t size = 0;
};

/// Receives one block of an entry's data; an error stops the copy and is returned.
using DataSink = std::function<Status(std::string_view block)>;

class TarGzReader {
 public:
  /// Loads libarchive and starts reading `gzip_tar`, which must outlive the reader.
  /// Input that is not gzip-compressed fails with "gzip: invalid header".
  static Result<std::unique_ptr<TarGzReader>> Open(std::string_view gzip_tar);
  ~TarGzReader();
  TarGzReader(const TarGzReader&) = delete;
  TarGzReader& operator=(const TarGzReader&) = delete;

  /// The next entry, or nullopt after the last one. A damaged or cut-off stream
  /// fails with libarchive's own words ("truncated gzip input", ...).
  Result<std::optional<Entry>> Next();
  /// Hands the data of the entry Next returned last to `sink`, block by block.
  Status ReadData(const DataSink& sink);

 private:
  TarGzReader(const LibarchiveApi* api, struct ::archive* reader) : api_(api), reader_(reader) {}
  Error LastError() const;

  const LibarchiveApi* api_;
  struct ::archive* reader_;
};

}  // namespace nv::archive
