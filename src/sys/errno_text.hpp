// errno values become text in one place, so every layer words system failures alike.
#pragma once

#include <string>

namespace nv::sys {

/// The system's message for an errno value in the lower-case form Go prints
/// ("no such file or directory", "connection refused").
std::string ErrnoText(int err);

}  // namespace nv::sys
