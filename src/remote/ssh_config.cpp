/*
 * Looks up one setting for one host in OpenSSH client configuration files. SshConfigValue sets up
 * a Reader and passes it the files in order; Reader::File splits each line into words, tracks
 * whether the current Host or Match block applies, and recurses through Include. The state they
 * share is Reader::value: once it is set, the loops over lines, included files and top-level files
 * stop, which is how the first value found wins. Host lines and Match lists both rest on
 * SshPatternMatch, while ExpandHomeInPath stands apart and works on a value already obtained.
 */
#include "remote/ssh_config.hpp"

#include <glob.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace nv::remote {

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The words of a line: blanks separate, double quotes group; a '#' starting a word ends the line.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // Tested only where a word begins, so a '#' inside one, as in a#b, is kept.
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
      // Quotes may open in the middle of a word: a"b c"d becomes the single word ab cd. A missing
      // closing quote takes the rest of the line.
      if (line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) word += line[i];
        ++i;
      } else {
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// "Keyword value", "Keyword=value" and "Keyword = value" alike.
std::vector<std::string> SplitDirective(std::string_view line) {
  std::vector<std::string> words = Words(line);
  if (words.empty()) return words;
  size_t eq = words[0].find('=');
  if (eq != std::string::npos) {
    // Copied out before the resize below cuts it off. "Port=22" becomes Port and 22; for "Port=
    // 22" the rest is empty and 22 is already the next word.
    std::string rest = words[0].substr(eq + 1);
    words[0].resize(eq);
    if (!rest.empty()) words.insert(words.begin() + 1, rest);
  } else if (words.size() > 1 && words[1].front() == '=') {
    // "Port =22" leaves 22 here, while "Port = 22" leaves an empty word that has to go, or it
    // would be taken as the value.
    words[1].erase(0, 1);
    if (words[1].empty()) words.erase(words.begin() + 1);
  }
  return words;
}

// A comma-separated pattern list: false if a negated pattern matches, else
// true if any plain one does.
bool MatchList(std::string_view host, std::string_view list) {
  bool matched = false;
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view p = list.substr(at, comma - at);
    at = comma + 1;
    if (p.empty()) continue;
    bool negated = p.front() == '!';
    if (negated) p.remove_prefix(1);
    if (SshPatternMatch(host, p)) {
      // A negated match is final wherever it stands: for host web1, both "web*,!web1" and
      // "!web1,web*" give false. A plain match must therefore wait for the end of the list.
      if (negated) return false;
      matched = true;
    }
  }
  return matched;
}

// Carries one lookup through nested files. The host and keyword are expected in lower case, as
// SshConfigValue supplies them, because File compares the keyword with a lowered key by plain
// equality.
struct Reader {
  std::string host;
  std::string keyword;
  fs::path home;
  fs::path ssh_dir;
  std::optional<std::string> value;

  // Returns once a value is found; `applies` is whether the current block matches.
  void File(const fs::path& path, int depth) {
    // The depth limit ends a chain of files that include each other; the top-level files are at
    // depth 0.
    if (depth > 16 || value) return;
    std::ifstream in(path);
    if (!in) return;
    bool applies = true;  // lines before any Host or Match apply to every host
    std::string line;
    while (!value && std::getline(in, line)) {
      std::vector<std::string> words = SplitDirective(line);
      if (words.empty()) continue;
      std::string key = Lower(words[0]);
      if (key == "host") {
        // A new Host line ends the previous block, whatever that one decided. Patterns on the line
        // are alternatives, but a matching negated one overrules them and ends the scan.
        applies = false;
        for (size_t i = 1; i < words.size(); ++i) {
          bool negated = !words[i].empty() && words[i][0] == '!';
          if (SshPatternMatch(host, negated ? std::string_view(words[i]).substr(1) : std::string_view(words[i]))) {
            if (negated) {
              applies = false;
              break;
            }
            applies = true;
          }
        }
      } else if (key == "match") {
        applies = Match(words);
      } else if (key == "include") {
        // An Include inside a block that does not apply is skipped whole. A file that is read
        // starts with its own `applies`, so Host lines in it do not alter the block it was
        // included from.
        if (!applies) continue;
        for (size_t i = 1; i < words.size() && !value; ++i) Include(words[i], depth);
      } else if (applies && key == keyword && words.size() > 1) {
        // Keeps the first word only; a value with blanks comes through whole only if it was
        // quoted.
        value = words[1];
      }
    }
  }

  // All conditions must hold. Both host and originalhost are tested against the name given to
  // SshConfigValue; a HostName from the config plays no part.
  bool Match(const std::vector<std::string>& words) {
    bool result = true;
    for (size_t i = 1; i < words.size(); ++i) {
      std::string cond = Lower(words[i]);
      bool negated = !cond.empty() && cond[0] == '!';
      if (negated) cond.erase(0, 1);
      bool r = false;
      if (cond == "all") {
        r = true;
      } else if ((cond == "host" || cond == "originalhost") && i + 1 < words.size()) {
        r = MatchList(host, words[++i]);
      } else {
        // Skips the condition's argument. If the condition takes none and another one is skipped
        // instead, the outcome is the same, since the result is already false.
        if (i + 1 < words.size()) ++i;  // a condition this reader cannot judge never matches
        r = negated;                    // so that the negation below leaves it false
      }
      if (negated) r = !r;
      result = result && r;
    }
    return result;
  }

  void Include(const std::string& pattern, int depth) {
    std::string full = pattern;
    if (full.starts_with("~/"))
      full = (home / full.substr(2)).string();
    else if (!full.starts_with("/"))
      full = (ssh_dir / full).string();
    glob_t g{};
    // glob sorts its matches by name, so with several files the earlier name gets to set the value
    // first. A pattern that matches nothing adds nothing.
    if (glob(full.c_str(), 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc && !value; ++i) File(g.gl_pathv[i], depth + 1);
    }
    globfree(&g);
  }
};

}  // namespace

std::string ExpandHomeInPath(std::string_view path, std::string_view home) {
  std::string out;
  // Only the bare "~" form is replaced: with home /home/u, "~/k" becomes /home/u/k, while "~bob/k"
  // stays as it is.
  if (path == "~" || path.starts_with("~/")) {
    out = home;
    path.remove_prefix(1);
  }
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 1 < path.size()) {
      if (path[i + 1] == 'd') {
        out += home;
      } else {
        // Taking both characters at once keeps "%%d" intact; otherwise its second '%' would pair
        // with the d and be expanded.
        out.append(path.substr(i, 2));  // "%%" and the escapes libssh expands itself
      }
      ++i;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

bool SshPatternMatch(std::string_view text, std::string_view pattern) {
  // Iterative wildcard match with one backtrack point for the last '*'.
  size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  auto eq = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || eq(pattern[p], text[t]))) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // First lets '*' stand for nothing, remembering where to resume if that fails.
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // Retries with the last '*' taking one more character. For "abcb" against "a*b", the first b
      // matches too early, so the star grows to "bc" and the final b matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over after the text means no match: "web?" does not match "web", though "web*"
  // does.
  return p == pattern.size();
}

std::optional<std::string> SshConfigValue(std::string_view host, std::string_view keyword,
                                          const std::vector<fs::path>& files, const fs::path& home,
                                          const fs::path& ssh_dir) {
  Reader r{.host = Lower(host), .keyword = Lower(keyword), .home = home, .ssh_dir = ssh_dir};
  for (const auto& f : files) {
    r.File(f, 0);
    if (r.value) break;
  }
  return r.value;
}

}  // namespace nv::remote
