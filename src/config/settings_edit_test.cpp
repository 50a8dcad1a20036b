#include "config/settings_edit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nv::config {
namespace {

// The text after the edit, and that each form reads it back as meant: a
// value that a plain scalar would turn into a boolean or that holds
// characters of the form's syntax is quoted.
TEST(SettingsEdit, SetsOrRemovesOnlyTheSettingsLines) {
  struct Case {
    FileFormat format;
    std::string text;
    std::optional<std::string> value;
    std::string want;
  };
  const std::vector<Case> cases = {
      {FileFormat::Json, R"({"a": 1, "PROFILE": "x", "b": [1], "profile": "y"})", std::nullopt,
       "{\n  \"a\": 1,\n  \"b\": [\n    1\n  ]\n}\n"},
      {FileFormat::Yaml, "a: 1\nprofile: x\nb: 2\n", std::nullopt, "a: 1\nb: 2\n"},
      {FileFormat::Yaml, "a: 1\n", std::string("yes"), "a: 1\nprofile: \"yes\"\n"},
      {FileFormat::Yaml, "profile: x\n", std::string("a: b #c"), "profile: \"a: b #c\"\n"},
      {FileFormat::Toml, "profile = \"x\" # c\n[t]\nprofile = \"y\"\n", std::nullopt, "[t]\nprofile = \"y\"\n"},
      {FileFormat::Toml, "# only a table\n[t]\nk = 1\n", std::string("a\"b"),
       "profile = \"a\\\"b\"\n# only a table\n[t]\nk = 1\n"},
      {FileFormat::Dotenv, "export PROFILE='x'\nverbose=true\n", std::nullopt, "verbose=true\n"},
      {FileFormat::Dotenv, "verbose=true\n", std::string("$HOME x"), "verbose=true\nprofile='$HOME x'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto edited = EditTopLevelSetting(c.format, c.text, "profile", c.value, nullptr);
    ASSERT_TRUE(edited.has_value()) << edited.error().text();
    EXPECT_EQ(*edited, c.want);
  }
  // What no line edit can keep right is refused rather than written.
  auto flow = EditTopLevelSetting(FileFormat::Yaml, "{a: 1, profile: x}\n", "profile", std::string("y"), nullptr);
  ASSERT_FALSE(flow.has_value());
  EXPECT_EQ(flow.error().text(), "its layout around \"profile\" is beyond a safe edit; change it by hand");
  auto newline = EditTopLevelSetting(FileFormat::Dotenv, "", "profile", std::string("a'\nb"), nullptr);
  ASSERT_FALSE(newline.has_value());
  EXPECT_EQ(newline.error().text(), "the value cannot be written in the dotenv form");
}

}  // namespace
}  // namespace nv::config
