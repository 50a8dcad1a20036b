/*
 * Checks what the agents commands print, mostly by comparing the whole text gathered in an
 * io::StringWriter. The table, the set-up messages and the JSON each get records with set, unset
 * and empty members. One test unpacks a crafted archive, so that a control character goes all the
 * way from an entry name through the unpack error to the output.
 */
#include "agents/print.hpp"

#include <gtest/gtest.h>

#include "agents/kiro_power.hpp"
#include "archive/tar_fixture_test_support.hpp"
#include "support/temp_dir.hpp"

namespace nv::agents {
namespace {

TEST(JoinNames, ReadsLikeASentence) {
  EXPECT_EQ(joinNames({}), "");
  EXPECT_EQ(joinNames({"Codex"}), "Codex");
  EXPECT_EQ(joinNames({"Claude Code", "Codex"}), "Claude Code and Codex");
  EXPECT_EQ(joinNames({"Claude Code", "Codex", "Kiro CLI"}), "Claude Code, Codex and Kiro CLI");
  EXPECT_EQ(joinNames({"A", "B", "C", "D"}), "A, B, C and D");
}

TEST(AgentStatusTable, StatesRemarksAndTheHint) {
  // Each record takes a different way through the state column: installed with a version,
  // unreadable, not found, installed without a version, and not installed. Kiro's "user" scope
  // gives no remark, unlike the "project" scope of the first.
  std::vector<AgentStatus> statuses{
      {.Agent = "claude", .Name = "Claude Code", .Detected = true, .Installed = true, .Version = "1.4.0",
       .Scope = "project", .Enabled = false, .AutoUpdate = true},
      {.Agent = "codex", .Name = "Codex", .Detected = true, .Error = "could not list plugins (update Codex): boom"},
      {.Agent = "copilot", .Name = "GitHub Copilot CLI", .Detected = false},
      {.Agent = "cursor", .Name = "Cursor CLI", .Detected = true, .Installed = true, .AutoUpdate = false},
      {.Agent = "kiro", .Name = "Kiro CLI", .Detected = true, .Scope = "user",
       .Detail = "MCP server only; the V3 engine has no power"},
  };
  io::StringWriter w;
  printAgentStatus(w, statuses);
  // The widest name, "GitHub Copilot CLI", has 18 characters and the widest state, "agent not
  // found", has 15, each followed by three blanks. Kiro alone brings up the hint, being detected,
  // without an error and not installed.
  EXPECT_EQ(w.text(),
            "  Claude Code          1.4.0             disabled; project scope; auto-update on\n"
            "  Codex                unknown           could not list plugins (update Codex): boom\n"
            "  GitHub Copilot CLI   agent not found\n"
            "  Cursor CLI           installed         auto-update off\n"
            "  Kiro CLI             not installed     MCP server only; the V3 engine has no power\n"
            "\nRun `norvane agents setup` to install the plugin where it is missing.\n");

  // No hint when every detected agent has the plugin, or can't tell.
  io::StringWriter quiet;
  printAgentStatus(quiet, {statuses[0], statuses[1], statuses[2]});
  EXPECT_EQ(quiet.text().find("Run `norvane"), std::string::npos) << quiet.text();
}

TEST(SetupResults, ErrorsFirstThenEveryNote) {
  io::StringWriter w;
  // The failed result stands second, yet its error has to come before the notes of the first.
  // Action plays no part in this output.
  printSetupResults(w, {{.Name = "Claude Code", .Action = "installed", .Notes = {"n1", "n2"}},
                        {.Name = "Codex", .Action = "failed", .Error = "adding the marketplace: x"},
                        {.Name = "Kiro CLI", .Action = "manual", .Notes = {"n3"}}});
  EXPECT_EQ(w.text(), "Codex: adding the marketplace: x\nn1\nn2\nn3\n");
}

// What came from outside (an archive's entry names, an agent's output) keeps
// its words on the terminal but loses its control characters.
TEST(SetupResults, TextFromOutsideLosesItsControlCharacters) {
  // A power whose entry name recolours the terminal, in the way of a directory
  // of the same name: the unpack error names the entry.
  nv::testing::TempDir dir;
  std::string power =
      archive::testing::MakeTarGz({archive::testing::File("agents-1/skills/\x1b[31mred", "x"),
                                   archive::testing::File("agents-1/skills/\x1b[31mred/SKILL.md", "y")});
  auto unpacked = extractPower(power, dir.path());
  ASSERT_FALSE(unpacked);
  io::StringWriter w;
  // The note is split before "done" because d is a hexadecimal digit and would be read as part of
  // the \x07 escape.
  printSetupResults(w, {{.Name = "Kiro CLI",
                         .Action = "failed",
                         .Notes = {"Kiro CLI: \x1b]0;retitled\x07"
                                   "done"},
                         .Error = unpacked.error().text()}});
  EXPECT_EQ(w.text().find_first_of("\x1b\x07"), std::string::npos) << w.text();
  EXPECT_NE(w.text().find("[31mred"), std::string::npos) << "the entry is still named: " << w.text();
  // ESC and BEL each become one blank, which gives two blanks after the colon and one before
  // "done".
  EXPECT_NE(w.text().find("Kiro CLI:  ]0;retitled done\n"), std::string::npos) << w.text();

  io::StringWriter table;
  printAgentStatus(table, {{.Agent = "claude",
                            .Name = "Claude Code",
                            .Detected = true,
                            .Installed = true,
                            .Version = "1.0\x1b[2J",
                            .Detail = "from\r\xc2\x9b\x31mfile"}});
  // C2 9B is the UTF-8 form of the control character U+009B, so its two bytes give one blank, and
  // \r gives the other. The 1 is written as \x31 because a plain 1 would extend the escape before
  // it.
  EXPECT_EQ(table.text(), "  Claude Code   1.0 [2J   from  1mfile\n");
}

TEST(AgentsJSON, MembersInOrderEmptyOnesLeftOutAndHTMLEscaped) {
  io::StringWriter w;
  // AutoUpdate is set to false and is printed; Kiro's is unset and is left out, while detected and
  // installed appear even when false.
  writeJSON(w, std::vector<AgentStatus>{{.Agent = "claude", .Name = "Claude Code", .Detected = true, .Path = "/bin/claude",
                                         .Installed = true, .Version = "1.0", .Enabled = true, .AutoUpdate = false,
                                         .Error = "<x>"},
                                        {.Agent = "kiro", .Name = "Kiro CLI"}});
  EXPECT_EQ(w.text(), R"({
  "agents": [
    {
      "agent": "claude",
      "name": "Claude Code",
      "detected": true,
      "path": "/bin/claude",
      "installed": true,
      "version": "1.0",
      "enabled": true,
      "auto_update": false,
      "error": "\u003cx\u003e"
    },
    {
      "agent": "kiro",
      "name": "Kiro CLI",
      "detected": false,
      "installed": false
    }
  ]
}
)");
  io::StringWriter empty;
  // The type has to be spelled out, as a bare {} would fit both writeJSON overloads.
  writeJSON(empty, std::vector<SetupResult>{});
  EXPECT_EQ(empty.text(), "{\n  \"agents\": []\n}\n");
  io::StringWriter result;
  writeJSON(result, std::vector<SetupResult>{{.Agent = "codex", .Name = "Codex", .Action = "updated", .Version = "2",
                                              .Notes = {"a & b"}}});
  EXPECT_EQ(result.text(), R"({
  "agents": [
    {
      "agent": "codex",
      "name": "Codex",
      "action": "updated",
      "version": "2",
      "notes": [
        "a \u0026 b"
      ]
    }
  ]
}
)");
}

}  // namespace
}  // namespace nv::agents
