/*
 * Loads libarchive at run time and fills a table of function pointers, so the program can start
 * without the library. One function does the loading for a given list of names, and the other
 * keeps a single shared result for the process.
 */
#include "archive/libarchive_loader.hpp"

#include <dlfcn.h>

#include <string>

#include "sys/shared_library.hpp"

namespace nv::archive {

Result<LibarchiveApi> OpenLibarchiveLibrary(std::initializer_list<const char*> names) {
  return sys::OpenLibrary<LibarchiveApi>(
      names, "libarchive", "libarchive13", [](void* lib, LibarchiveApi& api, std::string& missing) {
        // The chain stops at the first symbol that does not resolve, and the callback then returns
        // false. A new member of the table needs its own line here, or it stays unset.
        return sys::ResolveSymbol(lib, "archive_read_new", api.read_new, missing) &&
               sys::ResolveSymbol(lib, "archive_read_support_filter_gzip", api.read_support_filter_gzip, missing) &&
               sys::ResolveSymbol(lib, "archive_read_support_format_tar", api.read_support_format_tar, missing) &&
               sys::ResolveSymbol(lib, "archive_read_open_memory", api.read_open_memory, missing) &&
               sys::ResolveSymbol(lib, "archive_read_next_header", api.read_next_header, missing) &&
               sys::ResolveSymbol(lib, "archive_read_data", api.read_data, missing) &&
               sys::ResolveSymbol(lib, "archive_read_free", api.read_free, missing) &&
               sys::ResolveSymbol(lib, "archive_filter_code", api.filter_code, missing) &&
               sys::ResolveSymbol(lib, "archive_error_string", api.error_string, missing) &&
               sys::ResolveSymbol(lib, "archive_entry_pathname", api.entry_pathname, missing) &&
               sys::ResolveSymbol(lib, "archive_entry_pathname_utf8", api.entry_pathname_utf8, missing) &&
               sys::ResolveSymbol(lib, "archive_entry_hardlink", api.entry_hardlink, missing) &&
               sys::ResolveSymbol(lib, "archive_entry_filetype", api.entry_filetype, missing) &&
               sys::ResolveSymbol(lib, "archive_entry_size", api.entry_size, missing);
      });
}

Result<const LibarchiveApi*> Libarchive() {
  // Function-local statics: initialised exactly once even with concurrent first calls.
  static const Result<LibarchiveApi> api = OpenLibarchiveLibrary({"libarchive.so.13"});
  // A failure is kept as well: later calls return the same error and do not try to load again.
  if (!api) return std::unexpected(api.error());
  // The pointer refers to the static table, so callers must not free it.
  return &*api;
}

}  // namespace nv::archive
