#include "output/console_writer.hpp"

#include <algorithm>
#include <vector>

#include "doc/json.hpp"
#include "output/logger_pool.hpp"

namespace nv::output {

namespace {

// Level colours, the same palette entries as the highlighting style.
int LevelColour(std::string_view level) {
  if (level == "debug") return 247;
  if (level == "info") return 150;
  if (level == "warn") return 172;
  if (level == "error" || level == "fatal" || level == "panic") return 204;
  return 0;
}

void AppendColorized(std::string& out, std::string_view text, int colour, bool color_on) {
  if (!color_on) {
    out.append(text);
    return;
  }
  if (colour != 0) {
    out.append("\x1b[38;5;");
    out.append(std::to_string(colour));
    out.push_back('m');
  } else {
    out.append("\x1b[0m");
  }
  out.append(text);
  out.append("\x1b[0m");
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The last element of a path, as the caller shows it ("a/b/c.cpp:12" → "c.cpp:12").
std::string_view BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What an event's level, caller, fields and error hold may come from somewhere
// else (an answer, a file, the user), and the line goes to a terminal: a control character in it would act
// there (an escape sequence retitles the window or rewrites the screen, a line
// feed forges a log line of its own). Each one (C0, DEL, and C1 as UTF-8) is
// written escaped instead; all other text, UTF-8 included, stays as it is.
std::string Escaped(std::string_view text) {
  auto is_control = [&](size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    return c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80;
  };
  size_t first = 0;
  while (first < text.size() && !is_control(first)) ++first;
  if (first == text.size()) return std::string(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(text.substr(0, first));
  for (size_t i = first; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!is_control(i)) {
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0xc2) {
      unsigned char c1 = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out.push_back(kHex[c1 >> 4]);
      out.push_back(kHex[c1 & 15]);
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Compact JSON of a value, or the encoding error in brackets.
std::string JsonText(const doc::Value& v) {
  auto text = doc::ToJson(v);
  return text ? std::move(*text) : "[error: " + text.error().text() + "]";
}

// The value's plain text: strings and number texts as they are, anything else
// as JSON; control characters escaped either way.
std::string PlainText(const doc::Value& v) {
  if (v.is_string() || v.kind() == doc::Kind::Number) return Escaped(v.as_string());
  return Escaped(JsonText(v));
}

// The message as the program wrote it: strings as they are, anything else as JSON.
std::string MessageText(const doc::Value& v) {
  if (v.is_string() || v.kind() == doc::Kind::Number) return std::string(v.as_string());
  return JsonText(v);
}

bool IsBare(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  return true;
}

void AppendFieldValue(std::string& out, const doc::Value& v) {
  if (v.is_number()) {
    out.append(PlainText(v));
  } else if (v.is_string()) {
    std::string_view s = v.as_string();
    out.append(IsBare(s) ? std::string(s) : Quote(s));
  } else {
    out.append(Escaped(JsonText(v)));
  }
}

}  // namespace

std::string colorize(std::string_view text, int colour, bool color_on) {
  std::string out;
  AppendColorized(out, text, colour, color_on);
  return out;
}

Result<size_t> ConsoleWriter::Write(std::string_view event_bytes) const {
  doc::JsonReadOptions opts;
  opts.keep_number_text = true;
  auto event = doc::ParseJson(event_bytes, opts);
  if (!event) return Fail(event.error());
  if (!event->is_map()) return Fail("log event is not a JSON object");
  const doc::Map& members = event->as_map();
  const bool color = !NoColor;

  std::string line = log_pool::Take();
  const doc::Value* level = members.find("level");
  int colour = 0;
  if (level != nullptr && level->is_string()) {
    colour = LevelColour(level->as_string());
    AppendColorized(line, Escaped(UpperAscii(level->as_string())), colour, color);
  } else {
    AppendColorized(line, "????", 0, color);
  }
  // Our logger always records the caller; an event without one just skips it.
  if (const doc::Value* caller = members.find("caller"); caller != nullptr && caller->is_string()) {
    line.push_back(' ');
    AppendColorized(line, Escaped(BaseName(caller->as_string())), 0, color);
  }
  line.push_back(' ');
  const doc::Value* message = members.find("message");
  // The message is the program's own text, written as it is: the verbose
  // exchange dumps run over several lines and carry their own highlighting.
  AppendColorized(line, message != nullptr ? MessageText(*message) : std::string(), 0, color);

  std::vector<const doc::Map::Member*> fields;
  const doc::Value* error = nullptr;
  for (const auto& m : members) {
    std::string_view k = m.key.view();
    if (k == "level" || k == "time" || k == "message" || k == "caller") continue;
    if (k == "error") {
      error = &m.value;
      continue;
    }
    fields.push_back(&m);
  }
  std::stable_sort(fields.begin(), fields.end(),
                   [](const doc::Map::Member* a, const doc::Map::Member* b) { return a->key.view() < b->key.view(); });
  for (const auto* f : fields) {
    line.push_back(' ');
    AppendColorized(line, Escaped(f->key.view()), colour, color);
    line.push_back('=');
    AppendFieldValue(line, f->value);
  }
  line.push_back('\n');
  if (error != nullptr) {
    line.append(PlainText(*error));
    line.push_back('\n');
  }
  if (Out != nullptr) Out->Write(line);
  log_pool::Give(std::move(line));
  return event_bytes.size();
}

}  // namespace nv::output
