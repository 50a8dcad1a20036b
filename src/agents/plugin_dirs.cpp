/*
 * Finds the sub-directory with the latest modification time and reads a plugin's version from the
 * manifests below a directory. Both functions read the file system afresh at each call. They
 * answer with an empty string when nothing fits, so a directory that can't be opened looks the
 * same as one without sub-directories.
 */
#include "agents/plugin_dirs.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "agents/json_file.hpp"

namespace nv::agents {

std::string newestSubdir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return "";
  // By name, so that of versions unpacked in the same instant the same one wins
  // however the file system orders its listing (ext4 lists by hash).
  std::vector<std::string> names;
  while (const struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  std::string best;
  struct timespec best_time {};
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    // stat follows links, so a link to a directory counts; an entry gone since the listing is
    // passed over.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    bool later = best.empty() || st.st_mtim.tv_sec > best_time.tv_sec ||
                 (st.st_mtim.tv_sec == best_time.tv_sec && st.st_mtim.tv_nsec > best_time.tv_nsec);
    if (later) {
      best = path;
      best_time = st.st_mtim;
    }
  }
  return best;
}

std::string pluginVersion(const std::string& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    auto manifest = readJSONObject(dir + "/" + name + "/plugin.json");
    if (!manifest) continue;
    const doc::Value* v = manifest->find("version");
    // A missing, empty or non-string version moves on to the next name.
    if (v != nullptr && v->is_string() && !v->as_string().empty()) return std::string(v->as_string());
  }
  return "";
}

}  // namespace nv::agents
