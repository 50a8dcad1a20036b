#pragma once

#include <string_view>

namespace nv::http {

/// The standard reason phrase of an HTTP status code ("Not Found"), as Go's
/// net/http names them; "" for a code it does not know.
std::string_view StatusText(int code);

}  // namespace nv::http
