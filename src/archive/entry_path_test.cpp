/*
 * Checks both path functions with tables of inputs and expected results, printing the input when a
 * row fails.
 */
#include "archive/entry_path.hpp"

#include <gtest/gtest.h>

namespace nv::archive {
namespace {

// The rows for "top/skills/../../../etc/x" and "/../etc/passwd" differ on purpose: a relative path
// keeps the step above its start, a rooted one drops it.
TEST(CleanSlashPath, FoldsElementsAsGoPathCleanDoes) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", "."},
      {"top/skills/a.md", "top/skills/a.md"},
      {"top//skills/./a.md/", "top/skills/a.md"},
      {"./top/skills/a.md", "top/skills/a.md"},
      {"top/skills/../../x", "x"},
      {"top/skills/../../../etc/x", "../etc/x"},
      {"../../a/../b", "../../b"},
      {"/../etc/passwd", "/etc/passwd"},
      {"//abs//x/..", "/abs"},
      {"a/..", "."},
      {"..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanSlashPath(c.in), c.want) << c.in;
}

// "skills/../../x" is refused although it starts with a name, and "skills/" because its last
// element is empty.
TEST(IsPlainRelativePath, AcceptsOnlyPathsThatStayInside) {
  struct Case {
    std::string_view path;
    bool plain;
  } cases[] = {
      {"plugin.json", true},
      {"skills/deploy/SKILL.md", true},
      {"", false},
      {".", false},
      {"/etc/x", false},
      {"../x", false},
      {"skills/../../x", false},
      {"skills/./x", false},
      {"skills//x", false},
      {"skills/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainRelativePath(c.path), c.plain) << c.path;
}

}  // namespace
}  // namespace nv::archive
