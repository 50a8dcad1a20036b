/*
 * Fetches the profile data and passes it to the formatter, wrapping a formatting failure as an
 * internal error.
 */
#include "auth/commands.hpp"
#include "auth/profiles.hpp"
#include "errors/classify.hpp"

namespace nv::auth {

Status ListProfiles(const AuthWorld& world, output::ResponseFormatter& formatter) {
  doc::Value data = listProfilesData(world);
  // No early return: an empty list is still formatted after the notice.
  if (data.size() == 0) {
    world.streams->err->Write("No profiles configured. Use `" + world.program_name + " auth add-profile` to add one.\n");
    world.streams->err->Flush();
  }
  if (auto st = formatter.Format(data); !st) return Fail(Wrap("list-profiles", ErrKind::Internal, st.error()));
  return {};
}

}  // namespace nv::auth
