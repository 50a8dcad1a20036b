// Libraries opened at run time (dlopen) so that the commands that never use
// them do not pay for loading them at every start.
#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "result/error.hpp"

namespace nv::sys {

/// Resolves `name` in `lib` into the typed function pointer `out`; when the
/// symbol is missing, returns false and sets `missing` to its name.
template <class Fn>
bool ResolveSymbol(void* lib, const char* name, Fn& out, std::string& missing) {
  void* sym = dlsym(lib, name);
  if (sym == nullptr) {
    missing = name;
    return false;
  }
  out = reinterpret_cast<Fn>(sym);
  return true;
}

/// Opens the first of `names` that loads and has every symbol `resolve` asks for
/// (it fills `Api` with ResolveSymbol and returns false on a missing one), with
/// lazy binding: of a library's hundreds of functions a run calls a few dozen.
/// `then`, when given, runs on the opened library before it is handed back.
/// The failure names the first reason and, when given, the package that provides `what`:
/// "loading libssh: libssh.so.4: cannot open ... (the package libssh-4 provides it)".
template <class Api, class Resolve, class Then = void (*)(void*)>
Result<Api> OpenLibrary(
    std::initializer_list<const char*> names, std::string_view what, std::string_view package, Resolve resolve,
    Then then = [](void*) {}) {
  std::string first_failure;
  for (const char* name : names) {
    void* lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) {
      if (first_failure.empty()) first_failure = dlerror();
      continue;
    }
    Api api{};
    std::string missing;
    if (resolve(lib, api, missing)) {
      then(lib);
      return api;
    }
    dlclose(lib);
    if (first_failure.empty()) first_failure = std::string(name) + ": missing symbol " + missing;
  }
  std::string text = "loading " + std::string(what) + ": " + first_failure;
  if (!package.empty()) text += " (the package " + std::string(package) + " provides it)";
  return Fail(text);
}

}  // namespace nv::sys
