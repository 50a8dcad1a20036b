// libssh, opened at run time. The program starts for many commands that never
// reach a machine over SSH (--version, a cached token), and libssh with its
// crypto library would cost each of them the loading; so the library is opened
// with dlopen on the first connection, and only the functions the connection
// calls are resolved into a table. <libssh/libssh.h> is used for its types and
// constants only.
#pragma once

#include <libssh/libssh.h>

#include <initializer_list>

#include "result/error.hpp"

namespace nv::remote {

/// The libssh functions the connection uses, resolved from the loaded library.
struct LibsshApi {
  int (*init)();
  ssh_session (*new_session)();
  void (*free_session)(ssh_session session);
  int (*options_set)(ssh_session session, enum ssh_options_e type, const void* value);
  int (*options_get)(ssh_session session, enum ssh_options_e type, char** value);
  int (*options_get_port)(ssh_session session, unsigned int* port);
  int (*options_parse_config)(ssh_session session, const char* filename);
  void (*string_free_char)(char* s);
  int (*connect)(ssh_session session);
  void (*disconnect)(ssh_session session);
  int (*is_connected)(ssh_session session);
  const char* (*get_error)(void* error);
  int (*get_server_publickey)(ssh_session session, ssh_key* key);
  int (*get_publickey_hash)(const ssh_key key, enum ssh_publickey_hash_type type, unsigned char** hash, size_t* hlen);
  char* (*get_fingerprint_hash)(enum ssh_publickey_hash_type type, unsigned char* hash, size_t len);
  void (*clean_pubkey_hash)(unsigned char** hash);
  void (*key_free)(ssh_key key);
  enum ssh_keytypes_e (*key_type)(const ssh_key key);
  const char* (*key_type_to_char)(enum ssh_keytypes_e type);
  enum ssh_known_hosts_e (*session_is_known_server)(ssh_session session);
  int (*session_export_known_hosts_entry)(ssh_session session, char** entry);
  int (*userauth_none)(ssh_session session, const char* username);
  int (*userauth_list)(ssh_session session, const char* username);
  int (*userauth_agent)(ssh_session session, const char* username);
  int (*userauth_publickey_auto)(ssh_session session, const char* username, const char* passphrase);
  int (*userauth_publickey)(ssh_session session, const char* username, const ssh_key privkey);
  int (*pki_import_privkey_file)(const char* filename, const char* passphrase, ssh_auth_callback auth_fn,
                                 void* auth_data, ssh_key* pkey);
  ssh_channel (*channel_new)(ssh_session session);
  int (*channel_open_session)(ssh_channel channel);
  int (*channel_request_exec)(ssh_channel channel, const char* cmd);
  int (*channel_write)(ssh_channel channel, const void* data, uint32_t len);
  int (*channel_send_eof)(ssh_channel channel);
  /// `signum` without "SIG" ("INT", "TERM"); sshd sends it to the command's process group.
  int (*channel_request_send_signal)(ssh_channel channel, const char* signum);
  int (*channel_read_timeout)(ssh_channel channel, void* dest, uint32_t count, int is_stderr, int timeout_ms);
  int (*channel_read_nonblocking)(ssh_channel channel, void* dest, uint32_t count, int is_stderr);
  int (*channel_is_eof)(ssh_channel channel);
  int (*channel_get_exit_status)(ssh_channel channel);
  int (*channel_close)(ssh_channel channel);
  void (*channel_free)(ssh_channel channel);
  int (*send_keepalive)(ssh_session session);
};

/// The process-wide table: libssh.so.4 is opened and initialised once, on the
/// first call; later calls return the same table (or the same failure).
/// Failure reads "loading libssh: <the loader's message>", naming the package to install.
Result<const LibsshApi*> Libssh();

/// Opens the first library of `names` that loads and resolves the table; the
/// library stays loaded for the life of the process. Does not initialise it.
Result<LibsshApi> OpenLibsshLibrary(std::initializer_list<const char*> names);

}  // namespace nv::remote
