// Lists the shells completed from, kept between runs so that the next Tab
// costs no request: one small file per profile and list in the cache folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "result/error.hpp"

namespace nv::complete {

/// One value the shell may offer and what it shows beside it.
struct Candidate {
  std::string value;
  std::string label;
  bool operator==(const Candidate&) const = default;
};

struct CachedList {
  std::vector<Candidate> candidates;
  std::chrono::system_clock::time_point fetched;
};

class ListCache {
 public:
  /// `dir` is the program's cache folder; the lists live in its "completion" folder.
  /// An empty `dir` keeps nothing.
  explicit ListCache(std::filesystem::path dir) : dir_(std::move(dir)) {}

  /// The list kept under `key` (profile, server and list), or nullopt when there is
  /// none or it cannot be read as one: a damaged file is a missing one.
  std::optional<CachedList> Read(const std::string& key) const;
  /// Keeps `list` under `key`: a 0600 file replaced atomically, in a 0700 folder.
  Status Write(const std::string& key, const CachedList& list) const;
  /// Where `key` is kept (the key's SHA-256: profile names stay out of file names).
  std::filesystem::path PathOf(const std::string& key) const;

 private:
  std::filesystem::path dir_;
};

/// The list as the child that fetched it hands it to the waiting parent, and as
/// it is kept: {"key": ..., "fetched": <Unix milliseconds>, "candidates": [[value, label], ...]}.
std::string EncodeList(const std::string& key, const CachedList& list);
/// nullopt unless `text` is such a document for `key`.
std::optional<CachedList> DecodeList(const std::string& key, std::string_view text);

}  // namespace nv::complete
