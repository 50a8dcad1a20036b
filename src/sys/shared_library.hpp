// Libraries opened at run time (dlopen) so that the commands that never use
// them do not pay for loading them at every start.
#pragma once

#include <dlfcn.h>

#include <string>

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

}  // namespace nv::sys
