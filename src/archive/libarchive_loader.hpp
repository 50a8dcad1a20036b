// libarchive, opened at run time. Only the agents' installer unpacks archives,
// and linking libarchive (with its compression libraries) would cost every other
// start of the program their loading; so the library is opened with dlopen when
// the first archive is read, and only the functions the reader calls are
// resolved into a table. <archive.h> is used for its types and constants only.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <initializer_list>

#include "result/error.hpp"

namespace nv::archive {

/// The libarchive functions the reader uses, resolved from the loaded library.
struct LibarchiveApi {
  struct archive* (*read_new)();
  int (*read_support_filter_gzip)(struct archive* a);
  int (*read_support_format_tar)(struct archive* a);
  int (*read_open_memory)(struct archive* a, const void* buffer, size_t size);
  int (*read_next_header)(struct archive* a, struct archive_entry** entry);
  la_ssize_t (*read_data)(struct archive* a, void* buffer, size_t size);
  int (*read_free)(struct archive* a);
  int (*filter_code)(struct archive* a, int filter);
  const char* (*error_string)(struct archive* a);
  const char* (*entry_pathname)(struct archive_entry* entry);
  const char* (*entry_pathname_utf8)(struct archive_entry* entry);
  const char* (*entry_hardlink)(struct archive_entry* entry);
  __LA_MODE_T (*entry_filetype)(struct archive_entry* entry);
  la_int64_t (*entry_size)(struct archive_entry* entry);
};

/// The process-wide table: libarchive.so.13 is opened once, on the first call;
/// later calls return the same table (or the same failure).
/// Failure reads "loading libarchive: <the loader's message>", naming the package to install.
Result<const LibarchiveApi*> Libarchive();

/// Opens the first library of `names` that loads and resolves the table; the
/// library stays loaded for the life of the process.
Result<LibarchiveApi> OpenLibarchiveLibrary(std::initializer_list<const char*> names);

}  // namespace nv::archive
