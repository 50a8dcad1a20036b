#pragma once

#include <string>

namespace nv::http {

/// The system's message for an errno value in the lower-case form Go prints
/// ("no such file or directory", "connection refused").
std::string ErrnoText(int err);

}  // namespace nv::http
