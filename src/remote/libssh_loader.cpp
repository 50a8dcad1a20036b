/*
 * Opens libssh at run time and turns it into a table of function pointers. Libssh() is the way in
 * for callers that want the shared table: its first call runs LoadOnce, which has
 * OpenLibsshLibrary fill a LibsshApi and then calls ssh_init through that same table before the
 * pointer is handed out. The outcome is kept in a static, so after a failed first call later
 * callers get the same error and no new attempt is made. OpenLibsshLibrary can also be called
 * directly, and then running init is left to the caller.
 */
#include "remote/libssh_loader.hpp"

#include <dlfcn.h>

#include <string>

#include "sys/shared_library.hpp"

namespace nv::remote {

namespace {

// Meant to be reached through Libssh() alone: the table below is kept between calls, but init
// would run again on each one.
Result<const LibsshApi*> LoadOnce() {
  // Static because the function returns a pointer into this object; a plain local would leave that
  // pointer dangling.
  static Result<LibsshApi> api = OpenLibsshLibrary({"libssh.so.4"});
  // Has to come before init is called, since a Result holding an error has no table to read. The
  // error is rewrapped because the two Result types differ.
  if (!api) return std::unexpected(api.error());
  if (api->init() != SSH_OK) return Fail("loading libssh: initialising it failed");
  return &*api;
}

}  // namespace

// Each call fills a new table and returns it by value, so nothing here is shared with the one
// Libssh() hands out.
Result<LibsshApi> OpenLibsshLibrary(std::initializer_list<const char*> names) {
  return sys::OpenLibrary<LibsshApi>(names, "libssh", "libssh-4", [](void* lib, LibsshApi& api, std::string& missing) {
    // The && chain stops at the first lookup that fails, leaving the later pointers unset, so the
    // table is usable only when the whole chain is true. If ssh_new were absent, for example,
    // ssh_free and everything after it would not be looked up. A field added to LibsshApi needs
    // its own line here, with the exact exported name and a matching signature in the struct,
    // because calls go through the field's type.
    return sys::ResolveSymbol(lib, "ssh_init", api.init, missing) &&
           sys::ResolveSymbol(lib, "ssh_new", api.new_session, missing) &&
           sys::ResolveSymbol(lib, "ssh_free", api.free_session, missing) &&
           sys::ResolveSymbol(lib, "ssh_options_set", api.options_set, missing) &&
           sys::ResolveSymbol(lib, "ssh_options_get", api.options_get, missing) &&
           sys::ResolveSymbol(lib, "ssh_options_get_port", api.options_get_port, missing) &&
           sys::ResolveSymbol(lib, "ssh_options_parse_config", api.options_parse_config, missing) &&
           sys::ResolveSymbol(lib, "ssh_string_free_char", api.string_free_char, missing) &&
           sys::ResolveSymbol(lib, "ssh_connect", api.connect, missing) &&
           sys::ResolveSymbol(lib, "ssh_disconnect", api.disconnect, missing) &&
           sys::ResolveSymbol(lib, "ssh_is_connected", api.is_connected, missing) &&
           sys::ResolveSymbol(lib, "ssh_get_error", api.get_error, missing) &&
           sys::ResolveSymbol(lib, "ssh_get_server_publickey", api.get_server_publickey, missing) &&
           sys::ResolveSymbol(lib, "ssh_get_publickey_hash", api.get_publickey_hash, missing) &&
           sys::ResolveSymbol(lib, "ssh_get_fingerprint_hash", api.get_fingerprint_hash, missing) &&
           sys::ResolveSymbol(lib, "ssh_clean_pubkey_hash", api.clean_pubkey_hash, missing) &&
           sys::ResolveSymbol(lib, "ssh_key_free", api.key_free, missing) &&
           sys::ResolveSymbol(lib, "ssh_key_type", api.key_type, missing) &&
           sys::ResolveSymbol(lib, "ssh_key_type_to_char", api.key_type_to_char, missing) &&
           sys::ResolveSymbol(lib, "ssh_session_is_known_server", api.session_is_known_server, missing) &&
           sys::ResolveSymbol(lib, "ssh_session_export_known_hosts_entry", api.session_export_known_hosts_entry,
                              missing) &&
           sys::ResolveSymbol(lib, "ssh_userauth_none", api.userauth_none, missing) &&
           sys::ResolveSymbol(lib, "ssh_userauth_list", api.userauth_list, missing) &&
           sys::ResolveSymbol(lib, "ssh_userauth_agent", api.userauth_agent, missing) &&
           sys::ResolveSymbol(lib, "ssh_userauth_publickey_auto", api.userauth_publickey_auto, missing) &&
           sys::ResolveSymbol(lib, "ssh_userauth_publickey", api.userauth_publickey, missing) &&
           sys::ResolveSymbol(lib, "ssh_pki_import_privkey_file", api.pki_import_privkey_file, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_new", api.channel_new, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_open_session", api.channel_open_session, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_request_exec", api.channel_request_exec, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_write", api.channel_write, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_send_eof", api.channel_send_eof, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_request_send_signal", api.channel_request_send_signal, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_read_timeout", api.channel_read_timeout, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_read_nonblocking", api.channel_read_nonblocking, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_is_eof", api.channel_is_eof, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_get_exit_status", api.channel_get_exit_status, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_close", api.channel_close, missing) &&
           sys::ResolveSymbol(lib, "ssh_channel_free", api.channel_free, missing) &&
           sys::ResolveSymbol(lib, "ssh_send_keepalive", api.send_keepalive, missing);
  });
}

Result<const LibsshApi*> Libssh() {
  // A function-local static: initialised exactly once even with concurrent first calls.
  static const Result<const LibsshApi*> loaded = LoadOnce();
  // Copies only the small Result; the pointer inside leads every caller to the same table.
  return loaded;
}

}  // namespace nv::remote
