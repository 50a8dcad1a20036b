#include "provision/trailer.hpp"

namespace nv::provision {
namespace {

// Marks a node whose text already holds its cause's text, followed by more lines.
struct Trailer final : ErrorRecord {};

}  // namespace

Error WithTrailer(const Error& cause, const std::string& more) {
  return Error::WithRecord(cause.text() + "\n" + more, std::make_shared<const Trailer>(), cause);
}

}  // namespace nv::provision
