/*
 * Turns a completion list into a JSON document and back, and keeps one document per key in the
 * cache folder. Read and Write both take the path from PathOf, where a shortened hash stands for
 * the key, so the key is also stored inside and DecodeList refuses a document that names another.
 * Failures while reading end as nullopt, whereas Write hands folder and file errors to its caller.
 */
#include "complete/list_cache.hpp"

#include "doc/json.hpp"
#include "sys/file_io.hpp"
#include "sys/sha256.hpp"

namespace nv::complete {

namespace {

// A list the service gave for completion; anything larger is no list of ours.
constexpr uint64_t kMaxListFile = uint64_t{4} << 20;

// A value of another type reads as empty text, so a number in place of a label does not spoil the
// list.
std::string_view Text(const doc::Value& v) { return v.is_string() ? v.as_string() : std::string_view(); }

}  // namespace

std::string EncodeList(const std::string& key, const CachedList& list) {
  doc::List candidates;
  for (const Candidate& c : list.candidates)
    candidates.emplace_back(doc::List{doc::Value(c.value), doc::Value(c.label)});
  // Anything finer than a millisecond is dropped, so a time read back can be slightly earlier than
  // the one given.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(list.fetched.time_since_epoch()).count();
  doc::Value doc(doc::Map{{"key", doc::Value(key)},
                          {"fetched", doc::Value(static_cast<int64_t>(ms))},
                          {"candidates", doc::Value(std::move(candidates))}});
  auto text = doc::ToJson(doc);
  return text ? *text : std::string();
}

std::optional<CachedList> DecodeList(const std::string& key, std::string_view text) {
  auto doc = doc::ParseJson(text);
  if (!doc || !doc->is_map()) return std::nullopt;
  const doc::Value* stored_key = doc->find("key");
  const doc::Value* fetched = doc->find("fetched");
  const doc::Value* candidates = doc->find("candidates");
  // Two keys could share a file name only through a SHA-256 collision; a file
  // copied or edited by hand is the likelier stranger.
  if (stored_key == nullptr || Text(*stored_key) != key) return std::nullopt;
  if (fetched == nullptr || !fetched->is_int() || candidates == nullptr || !candidates->is_list()) return std::nullopt;
  CachedList list;
  list.fetched = std::chrono::system_clock::time_point(std::chrono::milliseconds(fetched->as_int()));
  for (const doc::Value& c : candidates->as_list()) {
    // One malformed pair rejects the whole list instead of yielding a shortened one.
    if (!c.is_list() || c.as_list().size() != 2) return std::nullopt;
    list.candidates.push_back({std::string(Text(c.as_list()[0])), std::string(Text(c.as_list()[1]))});
  }
  return list;
}

std::filesystem::path ListCache::PathOf(const std::string& key) const {
  auto digest = sys::Sha256(key);
  std::string name = sys::HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  // 32 hex digits keep 128 of the hash's 256 bits.
  return dir_ / "completion" / (name.substr(0, 32) + ".json");
}

std::optional<CachedList> ListCache::Read(const std::string& key) const {
  if (dir_.empty()) return std::nullopt;
  auto text = sys::ReadFileIfExists(PathOf(key), kMaxListFile);
  // The outer test catches a failed read, the inner one a file that does not exist.
  if (!text || !*text) return std::nullopt;
  return DecodeList(key, **text);
}

Status ListCache::Write(const std::string& key, const CachedList& list) const {
  if (dir_.empty()) return {};
  std::filesystem::path path = PathOf(key);
  // The folder has to exist before the file can be written into it.
  if (auto made = sys::MkdirAll(path.parent_path(), 0700); !made) return made;
  return sys::WriteFileAtomic(path, EncodeList(key, list), 0600);
}

}  // namespace nv::complete
