// The console log writer over any event (its fields and error carry text from
// answers, files and the user). Properties: the output is one line, plus one
// for the event's error, and carries no raw control character (C0, DEL or C1)
// from the event: with colour off none at all, with colour on none beyond the
// writer's own colour sequences; an event that does not decode writes nothing.
// The message is the program's own text (verbose dumps run over several lines
// with their own highlighting) and is written as it is, so the lines are
// checked with the message replaced by plain text.
#include <string>

#include "doc/json.hpp"
#include "fuzz_check.hpp"
#include "io/writer.hpp"
#include "output/console_writer.hpp"

namespace {

// Escapes, for the message, of the bytes of `s` that are no printable text.
std::string Visible(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The first control character of `line`: C0, DEL, or C1 (U+0080..U+009F, as
// UTF-8 C2 80..C2 9F); npos when it has none.
size_t FirstControl(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7f) return i;
    if (c == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(line[i + 1]) <= 0x9f)
      return i;
  }
  return std::string_view::npos;
}

// `text` without the writer's own colour sequences: ESC [ 38;5;<n> m and ESC [ 0 m.
std::string WithoutOwnColours(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with("\x1b[0m")) {
      i += 3;
      continue;
    }
    if (text.substr(i).starts_with("\x1b[38;5;")) {
      size_t m = text.find('m', i);
      if (m != std::string_view::npos && m - i <= 10 &&
          text.substr(i + 7, m - i - 7).find_first_not_of("0123456789") == std::string_view::npos) {
        i = m;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

void CheckLines(std::string_view event, std::string_view printed, size_t want_lines) {
  FUZZ_CHECK(printed.ends_with('\n'), "output without a final line feed: " + Visible(printed));
  std::string_view body = printed.substr(0, printed.size() - 1);
  size_t lines = 1;
  for (char c : body) lines += c == '\n';
  FUZZ_CHECK(lines == want_lines, "event " + Visible(event) + " printed " + std::to_string(lines) +
                                      " lines: " + Visible(printed));
  std::string flat(body);
  for (char& c : flat)
    if (c == '\n') c = ' ';  // the line feed between line and error is the writer's own
  size_t at = FirstControl(flat);
  FUZZ_CHECK(at == std::string_view::npos, "event " + Visible(event) + " printed a control character at " +
                                               std::to_string(at) + ": " + Visible(printed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view event = nv::fuzz::AsText(data, size);
  auto decoded = nv::doc::ParseJson(event, nv::doc::JsonReadOptions{.keep_number_text = true});
  size_t want_lines = decoded && decoded->is_map() && decoded->find("error") != nullptr ? 2 : 1;
  for (bool no_color : {true, false}) {
    nv::io::StringWriter out;
    nv::output::ConsoleWriter writer{&out, no_color};
    auto written = writer.Write(event);
    if (!written) {
      FUZZ_CHECK(out.text().empty(), "an event that does not decode wrote " + Visible(out.text()));
      continue;
    }
    FUZZ_CHECK(decoded && decoded->is_map(), "a non-object was written as an event");
    FUZZ_CHECK(*written == size, "reported " + std::to_string(*written) + " bytes of " + std::to_string(size));
    std::string checked(event);
    if (decoded->find("message") != nullptr) {
      nv::doc::Value plain = *decoded;
      plain.as_map()["message"] = nv::doc::Value("m");
      auto text = nv::doc::ToJson(plain);
      FUZZ_CHECK(text.has_value(), "a decoded event did not encode again");
      checked = *text;
    }
    nv::io::StringWriter lines;
    nv::output::ConsoleWriter check_writer{&lines, no_color};
    FUZZ_CHECK(check_writer.Write(checked).has_value(), "the event with a plain message was refused");
    CheckLines(checked, no_color ? lines.text() : WithoutOwnColours(lines.text()), want_lines);
  }
  return 0;
}
