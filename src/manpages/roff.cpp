#include "manpages/roff.hpp"

#include <vector>

namespace nv::manpages {

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Backslashes and hyphens only: the caller guards the starts of lines.
std::string EscapeChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

// A line roff would read as a request (".", "'") starts with the zero-width \& instead.
std::string GuardLine(std::string line) {
  if (!line.empty() && (line.front() == '.' || line.front() == '\'')) line.insert(0, "\\&");
  return line;
}

// `code`, **strong** and [text](url) within one line; the rest escaped.
std::string Inline(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '`') {
      if (size_t end = text.find('`', i + 1); end != std::string_view::npos) {
        out += "\\fB" + EscapeChars(text.substr(i + 1, end - i - 1)) + "\\fR";
        i = end + 1;
        continue;
      }
    }
    if (text.substr(i).starts_with("**")) {
      if (size_t end = text.find("**", i + 2); end != std::string_view::npos) {
        out += "\\fB" + EscapeChars(text.substr(i + 2, end - i - 2)) + "\\fR";
        i = end + 2;
        continue;
      }
    }
    if (text[i] == '[') {
      size_t close = text.find("](", i + 1);
      size_t end = close == std::string_view::npos ? close : text.find(')', close + 2);
      if (end != std::string_view::npos) {
        std::string_view label = text.substr(i + 1, close - i - 1);
        std::string_view url = text.substr(close + 2, end - close - 2);
        out += EscapeChars(label);
        if (url != label) out += " (" + EscapeChars(url) + ")";
        i = end + 1;
        continue;
      }
    }
    out += EscapeChars(text.substr(i, 1));
    ++i;
  }
  return out;
}

// A request's argument in double quotes; a quote inside is roff's \(dq.
std::string QuotedArgument(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\\(dq") : std::string(1, c);
  return out + "\"";
}

// "---- | ----": the line under a table's header.
bool IsTableRule(std::string_view line) {
  line = TrimRight(TrimLeft(line));
  return line.find('|') != std::string_view::npos && line.find('-') != std::string_view::npos &&
         line.find_first_not_of("-|: ") == std::string_view::npos;
}

bool IsItem(std::string_view line) { return line.starts_with("- ") || line.starts_with("* "); }

// "12. text": the length of "12." when the line is a numbered item, else 0.
size_t NumberedItemMark(std::string_view line) {
  size_t digits = line.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || !line.substr(digits).starts_with(". ")) return 0;
  return digits + 1;
}

// "##" through "######" and "#": the heading's text, else empty.
std::string_view Heading(std::string_view line) {
  size_t level = line.find_first_not_of('#');
  if (level == 0 || level == std::string_view::npos || level > 6 || line[level] != ' ') return {};
  return TrimLeft(line.substr(level));
}

class RoffBuilder {
 public:
  // Every request here starts a block of its own, so a pending paragraph break is void.
  void Request(std::string_view request) {
    out_ += std::string(request) + "\n";
    pending_break_ = false;
  }
  void Text(std::string line) { out_ += GuardLine(std::move(line)) + "\n"; }
  // A paragraph break before the next text, once, and never at the very start.
  void Break() { pending_break_ = !out_.empty(); }
  void BeforeText() {
    if (pending_break_) Request(".PP");
    pending_break_ = false;
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  bool pending_break_ = false;
};

}  // namespace

std::string EscapeRoff(std::string_view text) {
  std::string out;
  for (std::string_view line : Lines(text)) {
    if (!out.empty()) out += "\n";
    out += GuardLine(EscapeChars(line));
  }
  return out;
}

std::string RoffArgument(std::string_view text) { return QuotedArgument(EscapeChars(text)); }

std::string MarkdownToRoff(std::string_view markdown) {
  RoffBuilder roff;
  std::vector<std::string_view> lines = Lines(markdown);
  bool in_item = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = TrimRight(lines[i]);
    std::string_view bare = TrimLeft(line);
    if (bare.starts_with("```")) {
      // Kept line by line, indented, with the fences left out.
      roff.BeforeText();
      roff.Request(".RS 4");
      roff.Request(".nf");
      for (++i; i < lines.size() && !TrimLeft(lines[i]).starts_with("```"); ++i) {
        roff.Text(EscapeChars(TrimRight(lines[i])));
      }
      roff.Request(".fi");
      roff.Request(".RE");
      roff.Break();
      in_item = false;
      continue;
    }
    if (bare.starts_with("|") || (i + 1 < lines.size() && IsTableRule(lines[i + 1]))) {
      // Columns are aligned with spaces in the source: kept as they are.
      roff.BeforeText();
      roff.Request(".nf");
      for (; i < lines.size() && lines[i].find('|') != std::string_view::npos; ++i) {
        roff.Text(Inline(TrimRight(TrimLeft(lines[i]))));
      }
      --i;
      roff.Request(".fi");
      roff.Break();
      in_item = false;
      continue;
    }
    if (bare.empty()) {
      roff.Break();
      in_item = false;
      continue;
    }
    if (std::string_view heading = Heading(line); !heading.empty()) {
      roff.Request(".SS " + QuotedArgument(Inline(heading)));
      in_item = false;
      continue;
    }
    if (IsItem(bare)) {
      roff.Request(".IP \\(bu 2");
      roff.Text(Inline(TrimLeft(bare.substr(2))));
      in_item = true;
      continue;
    }
    if (size_t mark = NumberedItemMark(bare); mark != 0) {
      roff.Request(".IP " + QuotedArgument(bare.substr(0, mark)) + " 4");
      roff.Text(Inline(TrimLeft(bare.substr(mark))));
      in_item = true;
      continue;
    }
    // An indented line right after an item continues it. Any other indented line
    // is laid out by hand, as help texts indent examples: kept as it is.
    if (!in_item && line.starts_with("  ")) {
      roff.BeforeText();
      roff.Request(".RS 4");
      roff.Request(".nf");
      for (; i < lines.size() && lines[i].starts_with("  "); ++i) roff.Text(EscapeChars(TrimRight(lines[i].substr(2))));
      --i;
      roff.Request(".fi");
      roff.Request(".RE");
      roff.Break();
      continue;
    }
    if (!in_item) roff.BeforeText();
    roff.Text(Inline(bare));
  }
  return roff.Take();
}

}  // namespace nv::manpages
