// Percent-encoding of URL parts, byte for byte as Go's net/url does it, so the
// requests we send match what the service's other clients send.
#pragma once

#include <string>
#include <string_view>

namespace nv::http {

/// One URL path segment, percent-encoded as Go's url.PathEscape does, except
/// that "." and ".." become "%2E" and "%2E%2E" so they can never be resolved
/// as dot segments.
std::string PathEscape(std::string_view s);
/// A query component, as Go's url.QueryEscape does (space as "+").
std::string QueryEscape(std::string_view s);

}  // namespace nv::http
