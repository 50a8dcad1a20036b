// YAML reading through libyaml's event parser (its document loader builds a
// node graph we would only copy again, and recurses). Values are built with
// an explicit stack, like the JSON reader, so depth costs no C++ stack.
#include <yaml.h>

#include <cctype>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "doc/tree_builder.hpp"
#include "doc/yaml.hpp"
#include "doc/yaml_resolve.hpp"

namespace nv::doc {
namespace {

constexpr size_t kMaxDepth = 10000;
// Aliases are resolved by copying, so "billion laughs" documents could make a
// few hundred bytes expand without bound; nothing legitimate comes near this.
constexpr size_t kMaxAliasNodes = 1'000'000;

std::string_view Text(const yaml_char_t* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

std::string Where(const yaml_mark_t& m) {
  return "line " + std::to_string(m.line + 1) + ", column " + std::to_string(m.column + 1);
}

std::string ParserError(const yaml_parser_t& p) {
  if (p.error == YAML_MEMORY_ERROR) return "yaml: out of memory";
  std::string problem = p.problem != nullptr ? p.problem : "unknown problem parsing YAML content";
  if (p.error == YAML_READER_ERROR) {
    // Encoding problems have no line, only a byte offset.
    std::string msg = "yaml: " + problem;
    if (p.problem_value != -1) {
      char hex[16];
      auto r = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned>(p.problem_value), 16);
      for (char* c = hex; c < r.ptr; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
      msg += " #x" + std::string(hex, r.ptr);
    }
    return msg + " at byte offset " + std::to_string(p.problem_offset);
  }
  std::string msg = "yaml: " + Where(p.problem_mark) + ": " + problem;
  if (p.context != nullptr) msg += " (" + std::string(p.context) + " at " + Where(p.context_mark) + ")";
  return msg;
}

struct Anchored {
  Value value;
  size_t nodes;  // nodes an alias to it adds
};

class Builder {
 public:
  /// Handles one event of the first document; `done` turns true at its end.
  Status Event(const yaml_event_t& e, bool& done);
  Value TakeRoot() { return std::move(root_).value_or(Value()); }

 private:
  struct Frame {
    bool is_map;
    size_t values;
    size_t keys;
    std::string anchor;
    size_t nodes = 0;  // nodes inside, for the alias budget
    bool want_key = true;
  };

  Status Start(bool is_map, const yaml_char_t* anchor, const yaml_mark_t& mark);
  Status End(const yaml_mark_t& mark);
  Status Scalar(const yaml_event_t& e);
  Status Alias(const yaml_event_t& e);
  Status Deliver(Value v, size_t nodes, std::string_view anchor, const yaml_mark_t& mark);

  detail::ValueStack values_;
  std::vector<MapKey> keys_;
  std::vector<Frame> frames_;
  std::unordered_map<std::string, Anchored> anchors_;
  size_t alias_nodes_ = 0;
  std::optional<Value> root_;
};

Status Builder::Event(const yaml_event_t& e, bool& done) {
  switch (e.type) {
    case YAML_SEQUENCE_START_EVENT:
      return Start(false, e.data.sequence_start.anchor, e.start_mark);
    case YAML_MAPPING_START_EVENT:
      return Start(true, e.data.mapping_start.anchor, e.start_mark);
    case YAML_SEQUENCE_END_EVENT:
    case YAML_MAPPING_END_EVENT:
      return End(e.start_mark);
    case YAML_SCALAR_EVENT:
      return Scalar(e);
    case YAML_ALIAS_EVENT:
      return Alias(e);
    case YAML_DOCUMENT_END_EVENT:
    case YAML_STREAM_END_EVENT:
      done = true;  // later documents are not read
      return {};
    default:
      return {};
  }
}

Status Builder::Start(bool is_map, const yaml_char_t* anchor, const yaml_mark_t& mark) {
  if (!frames_.empty() && frames_.back().is_map && frames_.back().want_key)
    return Fail("yaml: " + Where(mark) + ": a map key must be a scalar, not a " +
                (is_map ? "mapping" : "sequence"));
  if (frames_.size() >= kMaxDepth)
    return Fail("yaml: " + Where(mark) + ": exceeded max depth of " + std::to_string(kMaxDepth));
  frames_.push_back(Frame{is_map, values_.size(), keys_.size(), std::string(Text(anchor))});
  return {};
}

Status Builder::End(const yaml_mark_t& mark) {
  Frame f = std::move(frames_.back());
  frames_.pop_back();
  Value v = f.is_map ? values_.PopMap(keys_, f.keys, f.values) : values_.PopList(f.values);
  return Deliver(std::move(v), f.nodes + 1, f.anchor, mark);
}

Status Builder::Scalar(const yaml_event_t& e) {
  const auto& s = e.data.scalar;
  std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
  auto v = yaml::ResolveScalar(text, Text(s.tag), s.style == YAML_PLAIN_SCALAR_STYLE);
  if (!v) return Fail("yaml: " + Where(e.start_mark) + ": " + v.error().message());
  return Deliver(std::move(*v), 1, Text(s.anchor), e.start_mark);
}

Status Builder::Alias(const yaml_event_t& e) {
  std::string name(Text(e.data.alias.anchor));
  auto it = anchors_.find(name);
  if (it == anchors_.end()) return Fail("yaml: " + Where(e.start_mark) + ": unknown anchor '" + name + "' referenced");
  alias_nodes_ += it->second.nodes;
  if (alias_nodes_ > kMaxAliasNodes)
    return Fail("yaml: " + Where(e.start_mark) + ": aliases expand to more than " +
                std::to_string(kMaxAliasNodes) + " nodes");
  return Deliver(it->second.value, it->second.nodes, {}, e.start_mark);
}

// Hands a finished node to its container (as a key or a value), or makes it the root.
Status Builder::Deliver(Value v, size_t nodes, std::string_view anchor, const yaml_mark_t& mark) {
  if (!anchor.empty()) anchors_[std::string(anchor)] = Anchored{v, nodes};  // a later anchor replaces
  if (frames_.empty()) {
    root_ = std::move(v);
    return {};
  }
  Frame& f = frames_.back();
  f.nodes += nodes;
  if (f.is_map && f.want_key) {
    auto key = yaml::KeyText(v);
    if (!key) return Fail("yaml: " + Where(mark) + ": a map key must be a scalar, not an alias to a " +
                          (v.is_map() ? "mapping" : "sequence"));
    keys_.emplace_back(*key);
    f.want_key = false;
    return {};
  }
  values_.Emplace(std::move(v));
  f.want_key = true;
  return {};
}

struct ParserHandle {
  yaml_parser_t parser;
  bool ok;
  ParserHandle() : ok(yaml_parser_initialize(&parser) != 0) {}
  ~ParserHandle() {
    if (ok) yaml_parser_delete(&parser);
  }
};

struct EventHandle {
  yaml_event_t event;
  ~EventHandle() { yaml_event_delete(&event); }
};

}  // namespace

Result<Value> ParseYaml(std::string_view text) {
  auto handle = std::make_unique<ParserHandle>();  // libyaml's parser state is large
  if (!handle->ok) return Fail("yaml: out of memory");
  yaml_parser_t& p = handle->parser;
  // libyaml asserts on a null input pointer, which an empty string_view may have.
  const char* data = text.data() != nullptr ? text.data() : "";
  yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(data), text.size());
  Builder builder;
  for (bool done = false; !done;) {
    EventHandle e;
    if (yaml_parser_parse(&p, &e.event) == 0) {
      e.event.type = YAML_NO_EVENT;  // nothing to delete
      return Fail(ParserError(p));
    }
    if (Status s = builder.Event(e.event, done); !s) return std::unexpected(s.error());
  }
  return builder.TakeRoot();
}

}  // namespace nv::doc
