// Multipart bodies from odd names: field names, values and an attachment's
// file name from the input (words split at NUL: name, value, name, value, ...;
// the last word names the attached file). Properties: the body splits at its
// boundary into exactly the parts written; each part's name and file name
// read back (quotes and backslashes unescaped) as given, a line break shown as
// %0D/%0A and never ending the header; the content comes back byte for byte;
// and the body as the log shows it never holds a secret member's value.
#include <string>
#include <vector>

#include "api/secrets.hpp"
#include "fuzz_check.hpp"
#include "fuzz_files.hpp"
#include "http/multipart.hpp"

namespace {

constexpr std::string_view kSecret = "s3cr3t-value-never-logged";
constexpr std::string_view kFileContent = "file content\r\n--not-a-boundary\r\n";

struct Part {
  std::string headers, body;
};

// The parts between "--boundary" lines, as a server splits the body.
std::vector<Part> SplitParts(const std::string& body, const std::string& boundary) {
  std::vector<Part> parts;
  const std::string delimiter = "\r\n--" + boundary;
  std::string rest = "\r\n" + body;
  size_t pos = rest.find(delimiter);
  while (pos != std::string::npos) {
    size_t start = pos + delimiter.size();
    if (rest.compare(start, 2, "--") == 0) break;  // the closing delimiter
    size_t next = rest.find(delimiter, start);
    std::string raw = rest.substr(start + 2, next == std::string::npos ? std::string::npos : next - start - 2);
    size_t blank = raw.find("\r\n\r\n");
    if (blank == std::string::npos) return {};
    parts.push_back({raw.substr(0, blank + 2), raw.substr(blank + 4)});
    pos = next;
  }
  return parts;
}

// The value of `param="..."` in the Content-Disposition line, unescaped.
std::optional<std::string> Param(const std::string& headers, const std::string& param) {
  size_t line_end = headers.find("\r\n");
  std::string line = headers.substr(0, line_end);
  size_t at = line.find("; " + param + "=\"");
  if (at == std::string::npos) return std::nullopt;
  std::string out;
  for (size_t i = at + param.size() + 4; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      out.push_back(line[++i]);
    } else if (line[i] == '"') {
      return out;
    } else {
      out.push_back(line[i]);
    }
  }
  return std::nullopt;
}

std::string Shown(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out.push_back(c);
  }
  return out;
}

bool UsableFileName(std::string_view name) {
  return !name.empty() && name.size() < 200 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::vector<std::string> words = nv::fuzz::SplitWords(nv::fuzz::AsText(data, size), '\0');
  std::string file_name = UsableFileName(words.back()) ? words.back() : "attachment";
  words.pop_back();
  std::vector<std::pair<std::string, std::string>> fields;
  for (size_t i = 0; i + 1 < words.size(); i += 2) fields.emplace_back(words[i], words[i + 1]);
  std::string secret_field = words.empty() ? "body" : words[0];
  fields.emplace_back(secret_field, "{\"password\": \"" + std::string(kSecret) + "\"}");

  const std::filesystem::path file = nv::fuzz::ScratchDir() / "uploads" / file_name;
  nv::fuzz::WriteWhole(file, kFileContent);
  auto built = nv::http::BuildMultipart(fields, {{secret_field, file.string()}});
  std::filesystem::remove(file);
  FUZZ_CHECK(built.has_value(), "the form was not built: " + built.error().text());
  const auto& [body, content_type] = *built;
  std::string boundary = content_type.substr(content_type.find("boundary=") + 9);

  std::vector<Part> parts = SplitParts(body, boundary);
  FUZZ_CHECK(parts.size() == fields.size() + 1, "the body splits into " + std::to_string(parts.size()) +
                                                    " parts, " + std::to_string(fields.size() + 1) + " written");
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    bool upload = i == fields.size();
    FUZZ_CHECK(p.headers.starts_with("Content-Disposition: form-data; name=\""),
               "part " + std::to_string(i) + " starts with " + p.headers);
    size_t header_lines = 0;
    for (size_t at = p.headers.find("\r\n"); at != std::string::npos; at = p.headers.find("\r\n", at + 2)) ++header_lines;
    FUZZ_CHECK(header_lines == (upload ? 2u : 1u), "part " + std::to_string(i) + " has headers:\n" + p.headers);
    auto name = Param(p.headers, "name");
    const std::string& want_name = upload ? secret_field : fields[i].first;
    FUZZ_CHECK(name && *name == Shown(want_name), "part " + std::to_string(i) + " is named " + name.value_or("<none>"));
    if (upload) {
      auto shown_file = Param(p.headers, "filename");
      FUZZ_CHECK(shown_file && *shown_file == Shown(file_name), "the file is named " + shown_file.value_or("<none>"));
      FUZZ_CHECK(p.body == kFileContent, "the file's content changed");
    } else {
      FUZZ_CHECK(p.body == fields[i].second, "part " + std::to_string(i) + "'s value changed");
    }
  }

  // The secret's text given as a name or another field's value is no secret.
  if (nv::fuzz::AsText(data, size).find(kSecret) != std::string_view::npos) return 0;
  std::string logged = nv::api::HideSecretsInForm(body, content_type);
  FUZZ_CHECK(logged.find(kSecret) == std::string::npos, "the log shows a secret:\n" + logged);
  return 0;
}
