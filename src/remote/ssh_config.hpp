// A reading of OpenSSH client configuration files for the one setting libssh
// applies but does not report back: StrictHostKeyChecking. libssh parses the
// same files for everything else (HostName, Port, IdentityFile, ...).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nv::remote {

/// The value `keyword` (case-insensitive) has for `host` in `files`, read in
/// order with OpenSSH's rule that the first value obtained wins; nullopt when
/// none sets it. Understands Host blocks (patterns with * and ?, ! negation),
/// Match all / host / originalhost (other Match conditions never match here),
/// Include (globs; relative paths under `ssh_dir`, ~/ under `home`), and both
/// "Keyword value" and "Keyword=value". Unreadable files are skipped.
std::optional<std::string> SshConfigValue(std::string_view host, std::string_view keyword,
                                          const std::vector<std::filesystem::path>& files,
                                          const std::filesystem::path& home, const std::filesystem::path& ssh_dir);

/// A file name of the SSH configuration with "~" at its start and every "%d"
/// taken from `home` ($HOME), as OpenSSH reads them; other escapes are left.
std::string ExpandHomeInPath(std::string_view path, std::string_view home);

/// OpenSSH's pattern match: * any run, ? one character; case-insensitive.
bool SshPatternMatch(std::string_view text, std::string_view pattern);

}  // namespace nv::remote
