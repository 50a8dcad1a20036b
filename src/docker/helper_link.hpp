// The executable Docker runs for the helper named "norvane" is
// `docker-credential-norvane` on its search path. We make it a symbolic link to
// this program, which recognises the name it was started under.
#pragma once

#include <filesystem>
#include <string_view>

#include "sys/environment.hpp"
#include "sys/executable.hpp"
#include "result/error.hpp"
#include "io/writer.hpp"

namespace nv::docker {

/// The helper's name in Docker's credHelpers, and the program Docker runs for it.
inline constexpr std::string_view kHelperKey = "norvane";
inline constexpr std::string_view kHelperName = "docker-credential-norvane";

/// Whether `dir` holds a helper to leave alone: a file that is not a link, or a
/// link that leads to `executable`. A dangling link, a link to anything else or a
/// directory in the way does not count.
bool credentialHelperExists(const std::filesystem::path& dir, const std::filesystem::path& executable);

/// Makes <dir>/docker-credential-norvane a link to `executable`, replacing what is
/// there in one step (the link is made under a temporary name and renamed over it).
Result<std::filesystem::path> createCredentialHelper(const std::filesystem::path& dir,
                                                     const std::filesystem::path& executable);

/// Whether `dir` is an entry of PATH, as written or once an entry's links are resolved.
bool isInPath(const std::filesystem::path& dir, const sys::Environment& env);

/// The note that `dir` should be added to PATH, for standard output.
void printPathWarning(io::Writer& out, const std::filesystem::path& dir);

/// The helper's path: beside the executable when one is there or can be made
/// there, else (re)made in <home>/.local/bin, with the PATH note when that
/// directory is not on PATH.
Result<std::filesystem::path> ensureCredentialHelper(const std::filesystem::path& home, const sys::ExecutableFunc& executable,
                                                     const sys::Environment& env, io::Writer& out);

}  // namespace nv::docker
