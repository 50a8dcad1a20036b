/*
 * Asks through io::Confirm, with yes as the default answer.
 */
#include "agents/confirm.hpp"

#include "io/confirm.hpp"

namespace nv::agents {

bool confirm(io::Reader& in, io::Writer& err, const std::string& question) {
  return io::Confirm(in, err, question, true);
}

}  // namespace nv::agents
