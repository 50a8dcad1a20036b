// Which command kubectl is told to run.
#include "kube/own_path.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace nv::kube {
namespace {

namespace fs = std::filesystem;

TEST(FindOwnPath, BareNameOnlyWhenTheSearchPathFindsAnExecutable) {
  testing::TempDir dir;
  fs::path exec_dir = dir.path() / "exec", plain_dir = dir.path() / "plain", dir_dir = dir.path() / "dir";
  ASSERT_EQ(::chmod(dir.Write("exec/norvane", "#!/bin/sh\n").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.Write("plain/norvane", "not executable").c_str(), 0644), 0);
  // This executable is reached through an empty PATH entry. Such a relative hit does not count as
  // found: the full path is expected although `exec_dir`, later in the same list, holds a usable
  // file.
  ASSERT_EQ(::chmod(dir.Write("cwd/norvane", "#!/bin/sh\n").c_str(), 0755), 0);
  fs::create_directories(dir_dir / "norvane");

  cli::Command root("norvane");
  // A subcommand is passed so that the name has to come from the root: `norvane`, not `clusters`.
  cli::Command& cmd = root.AddCommand(std::make_unique<cli::Command>("clusters"));
  sys::ExecutableFunc self = [] { return Result<fs::path>(fs::path("/opt/nv/bin/norvane")); };
  sys::ExecutableFunc unknown = [] { return Result<fs::path>(Fail("readlink /proc/self/exe: no such file")); };

  struct Case {
    const char* name;
    std::string path;  // PATH
    const sys::ExecutableFunc* executable;
    std::string want;
  } cases[] = {
      {"found", plain_dir.string() + ":" + exec_dir.string(), &self, "norvane"},
      {"not executable, directory", plain_dir.string() + ":" + dir_dir.string(), &self, "/opt/nv/bin/norvane"},
      {"relative directory first", ":" + exec_dir.string(), &self, "/opt/nv/bin/norvane"},
      {"no PATH", "", &self, "/opt/nv/bin/norvane"},
      {"executable unknown", plain_dir.string(), &unknown, "norvane"},
  };
  // The working directory belongs to the whole process, so it is put back after the loop. The
  // checks in between are EXPECT, which do not return early and skip that step.
  fs::path saved = fs::current_path();
  fs::current_path(dir.path() / "cwd");  // an empty PATH entry means this directory
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys::MapEnvironment env{{"PATH", c.path}};
    EXPECT_EQ(findOwnPath(cmd, env, *c.executable), c.want);
  }
  fs::current_path(saved);
}

}  // namespace
}  // namespace nv::kube
