// A scratch folder for targets whose readers take files: made once per
// process, removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace nv::fuzz {

inline const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "nv-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real folder name from here on.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    // Static so the captureless exit handler can reach it, and built before atexit registers that
    // handler, so it is destroyed only after the handler has run; `dir`, finished later, is
    // already gone by then.
    static std::filesystem::path made = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return made;
  }();
  return dir;
}

// Creates missing parent folders first and replaces what the file held.
inline void WriteWhole(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// A file that cannot be opened gives an empty string, just as an empty one does.
inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace nv::fuzz
