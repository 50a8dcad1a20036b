/*
 * Cleans and checks archive member names as text, without looking at the file system, so symbolic
 * links are not considered.
 */
#include "archive/entry_path.hpp"

#include <vector>

namespace nv::archive {

namespace {

std::vector<std::string_view> Elements(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Runs while start equals the size too, so "a/" gives "a" and an empty element.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::string CleanSlashPath(std::string_view path) {
  bool rooted = path.starts_with('/');
  std::vector<std::string_view> kept;
  for (std::string_view element : Elements(path)) {
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // Only a real name can be taken back: "a/../../b" drops a, keeps the second ".." and gives
      // "../b", while "/../b" gives "/b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);  // above a relative start: the ".." is part of the answer
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

bool IsPlainRelativePath(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  for (std::string_view element : Elements(path))
    if (element.empty() || element == "." || element == "..") return false;
  return true;
}

}  // namespace nv::archive
