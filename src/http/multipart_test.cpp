/*
 * Checks the form builder from both ends: forms are parsed back by an independent reader, sent
 * through the real client to a local server, and in one case compared byte for byte. The fixture
 * writes a binary and a text file into a temporary directory, and the tests upload them by path.
 * Other cases pin the error texts for a missing file and for a directory, the escaping of names,
 * and the rule for a file's base name.
 */
#include "http/multipart.hpp"

#include <gtest/gtest.h>

#include <map>

#include "http/client.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"

namespace nv::http {
namespace {

// One parsed part; a header name that came twice would keep only its last value.
struct Part {
  std::map<std::string, std::string> headers;
  std::string content;
};

// Reads a form back by the letter of RFC 2046: a first delimiter, parts separated by
// CRLF "--" boundary, each part's header lines, a blank line and its content, and the
// closing delimiter with "--" as the very end.
std::vector<Part> ParseForm(std::string_view body, const std::string& boundary) {
  std::vector<Part> parts;
  const std::string first = "--" + boundary + "\r\n";
  const std::string delimiter = "\r\n--" + boundary;
  if (!body.starts_with(first)) {
    ADD_FAILURE() << "form does not start with its boundary";
    return parts;
  }
  size_t pos = first.size();
  for (;;) {
    // The search includes the boundary, so a bare CRLF and "--" inside the content does not end
    // the part.
    size_t end = body.find(delimiter, pos);
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "part " << parts.size() << " is not closed";
      return parts;
    }
    std::string_view raw = body.substr(pos, end - pos);
    size_t blank = raw.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
      ADD_FAILURE() << "part " << parts.size() << " has no header block";
      return parts;
    }
    Part part;
    // Two bytes of the blank line's four are kept, so the last header line also ends in CRLF and
    // the loop can treat every line alike.
    std::string_view head = raw.substr(0, blank + 2);
    while (!head.empty()) {
      size_t eol = head.find("\r\n");
      std::string_view line = head.substr(0, eol);
      size_t colon = line.find(": ");
      part.headers[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 2));
      head.remove_prefix(eol + 2);
    }
    part.content = std::string(raw.substr(blank + 4));
    parts.push_back(std::move(part));
    pos = end + delimiter.size();
    // An exact comparison, not a prefix: bytes after the closing delimiter fall through to the
    // failure below.
    if (body.substr(pos) == "--\r\n") return parts;
    if (!body.substr(pos).starts_with("\r\n")) {
      ADD_FAILURE() << "bad text after delimiter";
      return parts;
    }
    // Skips the CRLF that ends the delimiter line, so the next part starts at its first header.
    pos += 2;
  }
}

// Makes 3 * 256 + 1000 + 4 = 1772 bytes. The zero bytes would cut the content short if any step
// treated it as a C string, and the last four sit right before the real delimiter.
std::string EveryByte() {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  bytes += std::string(1000, '\0');
  bytes += "\r\n--";  // looks like the start of a delimiter, must stay content
  return bytes;
}

// The members are initialised in the order declared, so dir and binary must stay above the paths
// that are made from them.
class MultipartTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string binary = EveryByte();
  std::string bin_path = dir.Write("logs/dump.bin", binary).string();
  std::string txt_path = dir.Write("notes.txt", "hello\n").string();
};

TEST_F(MultipartTest, FieldsThenFilesInOrderWithTheirBytes) {
  auto form = BuildMultipart({{"payload", R"({"body":"it broke"})"}},
                             {{"attachments", bin_path}, {"attachments", txt_path}});
  ASSERT_TRUE(form) << form.error().text();
  const auto& [bytes, content_type] = *form;
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(content_type.starts_with(prefix));
  std::string boundary = content_type.substr(prefix.size());
  EXPECT_EQ(boundary.size(), 60u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos);

  auto parts = ParseForm(bytes, boundary);
  // Stops the test here on a wrong count, since the lines below index into the parts.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].headers, (std::map<std::string, std::string>{
                                  {"Content-Disposition", R"(form-data; name="payload")"}}));
  EXPECT_EQ(parts[0].content, R"({"body":"it broke"})");
  EXPECT_EQ(parts[1].headers, (std::map<std::string, std::string>{
                                  {"Content-Disposition", R"(form-data; name="attachments"; filename="dump.bin")"},
                                  {"Content-Type", "application/octet-stream"}}));
  // Comparing inside EXPECT_TRUE keeps the raw bytes out of the failure message.
  EXPECT_TRUE(parts[1].content == binary);
  EXPECT_EQ(parts[2].headers["Content-Disposition"], R"(form-data; name="attachments"; filename="notes.txt")");
  EXPECT_EQ(parts[2].content, "hello\n");

  // Every form gets its own boundary.
  auto other = BuildMultipart({}, {{"attachments", txt_path}});
  ASSERT_TRUE(other);
  EXPECT_NE(other->second, content_type);
  auto only_file = ParseForm(other->first, other->second.substr(prefix.size()));
  // A form without text fields must still open with a plain delimiter, which ParseForm demands
  // before it returns any part.
  ASSERT_EQ(only_file.size(), 1u);
  EXPECT_EQ(only_file[0].content, "hello\n");
}

TEST_F(MultipartTest, AFormArrivesWholeAtAServer) {
  standin::Server server;
  server.On("POST", "/v1/tickets", standin::Answer{201, "application/json", "{}", {}});
  auto form = BuildMultipart({{"payload", R"({"subject":"x"})"}}, {{"attachments", bin_path}});
  ASSERT_TRUE(form);
  Client client;
  Request r;
  r.method = "POST";
  r.url = server.base_url() + "/v1/tickets";
  r.headers.Set("Content-Type", form->second);
  r.body = form->first;
  r.has_body = true;
  auto resp = client.Do(r);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 201);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The server's own parsing is the check here, so the boundary in the header has to match the one
  // in the body after a real transfer.
  ASSERT_EQ(seen[0].parts.size(), 2u);
  EXPECT_EQ(seen[0].parts[0].name, "payload");
  EXPECT_EQ(seen[0].parts[0].content, R"({"subject":"x"})");
  EXPECT_EQ(seen[0].parts[1].name, "attachments");
  EXPECT_EQ(seen[0].parts[1].filename, "dump.bin");
  EXPECT_EQ(seen[0].parts[1].content_type, "application/octet-stream");
  EXPECT_TRUE(seen[0].parts[1].content == binary);
}

TEST_F(MultipartTest, UnreadableAttachmentsStopTheForm) {
  std::string missing = (dir.path() / "no-such.log").string();
  // This directory exists because the fixture wrote logs/dump.bin into it; it can be opened for
  // reading, so the failure comes from read and not from open.
  std::string folder = dir.path().string() + "/logs";
  // In the first case a good file comes before the missing one, which shows that a later failure
  // discards the whole form.
  struct Case {
    std::vector<FormUpload> uploads;
    std::string message;
  } cases[] = {
      {{{"attachments", txt_path}, {"attachments", missing}},
       "opening attachment \"" + missing + "\": open " + missing + ": no such file or directory"},
      {{{"attachments", folder}}, "reading attachment \"" + folder + "\": read " + folder + ": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto form = BuildMultipart({{"payload", "{}"}}, c.uploads);
    ASSERT_FALSE(form);
    EXPECT_EQ(form.error().text(), c.message);
  }
  // The path is quoted as Go's %q does.
  FormBuilder builder("b");
  // The path appears twice in the error: quoted with escapes after "attachment", then as it was
  // given after "open".
  auto st = writeUpload(builder, "attachments", "/tmp/no\"such\tfile");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().text().starts_with(R"(opening attachment "/tmp/no\"such\tfile": open /tmp/no"such)"))
      << st.error().text();
}

TEST(Multipart, NamesCannotBreakOutOfTheirHeader) {
  struct Case {
    std::string name, escaped;
  } cases[] = {
      {"report.txt", "report.txt"},
      {R"(say "hi".txt)", R"(say \"hi\".txt)"},
      {R"(back\slash)", R"(back\\slash)"},
      {"evil\r\nContent-Type: text/html", "evil%0D%0AContent-Type: text/html"},
      {"naïve.pdf", "naïve.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeFormName(c.name), c.escaped);
  }
  // A fixed boundary makes the output predictable, so the whole form can be compared as one
  // string.
  FormBuilder form("XYZ");
  ASSERT_TRUE(form.CreateFormFile("att\"s", "a\nb"));
  form.Append("data");
  ASSERT_TRUE(form.Close());
  // The refused field must also leave no trace, which the comparison below proves because "late"
  // is not in it.
  EXPECT_FALSE(form.WriteField("late", "x"));
  EXPECT_EQ(std::move(form).Take(),
            "--XYZ\r\nContent-Disposition: form-data; name=\"att\\\"s\"; filename=\"a%0Ab\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\ndata\r\n--XYZ--\r\n");
}

// Covers a bare name, an absolute path, a trailing slash, the root, the empty path and a leading
// "./".
TEST(Multipart, FileNameIsTheLastPathElement) {
  struct Case {
    std::string path, base;
  } cases[] = {
      {"a.txt", "a.txt"}, {"/var/log/syslog", "syslog"}, {"dir/sub/", "sub"}, {"/", "/"}, {"", "."},
      {"./x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(BaseName(c.path), c.base) << c.path;
}

}  // namespace
}  // namespace nv::http
