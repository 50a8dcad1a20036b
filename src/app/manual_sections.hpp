// What the program's manual page says beyond its command tree: how it ends
// (EXIT STATUS), what it reads from the environment (ENVIRONMENT) and which
// files it keeps (FILES); and the page of the Docker credential helper, which
// is this program started under another name.
#pragma once

#include <string>
#include <vector>

namespace nv::app {

struct ManualSection {
  std::string title;
  std::string markdown;
};

/// EXIT STATUS (from the error kinds' own table), ENVIRONMENT and FILES.
std::vector<ManualSection> ProgramManualSections();

/// The DESCRIPTION of docker-credential-norvane(1).
std::string CredentialHelperDescription();

}  // namespace nv::app
