// The organisation and who may act in it: users, invites and access tokens.
#include "standin/demo/routes.hpp"

namespace nv::standin::demo {

namespace {

using doc::Map;
using doc::Value;

// Answers requests about the organisation, its users, invites and access tokens from the vectors
// in the shared Store. Handlers that take a body check it field by field, return at the first
// error and change the stored records only after the last check, so a refused request leaves them
// as they were. Invites lead to users: CreateInvite fixes the email and role, and CreateUser takes
// the role from the invite and then removes it. Iterators from FindBy are held across several
// steps, which relies on the store's lock keeping other requests out.
constexpr std::string_view kRoles[] = {"Administrator", "User"};

Answer Organization(Store& s, const Call&) { return Json(200, s.organization); }

Answer ListOf(const std::vector<Value>& items) {
  doc::List out;
  for (const Value& v : items) out.push_back(v);
  return Json(200, Value(std::move(out)));
}

// An error from RequiredString passes through unchanged, because the @ is looked for only when
// there is a string. That is the whole test of the address: "a@b" passes and "dana" gets 422.
std::expected<std::string, Answer> Email(const Map& body) {
  auto email = RequiredString(body, "email");
  if (email && email->find('@') == std::string::npos)
    return std::unexpected(Error(422, "email must be an email address"));
  return email;
}

// ---- Users ------------------------------------------------------------------------

// Redeeming an invite: its code authorises the account, for the invited address only.
Answer CreateUser(Store& s, const Call& call) {
  auto body = BodyObject(call);
  if (!body) return body.error();
  auto code = RequiredString(*body, "code");
  if (!code) return code.error();
  auto email = Email(*body);
  if (!email) return email.error();
  auto password = RequiredString(*body, "password");
  if (!password) return password.error();
  // The password is only measured here, in bytes; no field of the user record keeps it.
  if (password->size() < 8) return Error(422, "password must be at least 8 characters long");
  auto first = StringField(*body, "first_name");
  if (!first) return first.error();
  auto last = StringField(*body, "last_name");
  if (!last) return last.error();
  // The body is complete before the invite is looked up, so a request with a missing field gets
  // that error whether or not its code is valid.
  auto invite = FindBy(s.invites, "code", *code);
  if (invite == s.invites.end()) return Error(422, "the invite code is not valid");
  if (Text(*invite, "email") != *email) return Error(422, "the invite was sent to another email address");
  // CreateInvite makes the same test, but the address may have been taken since the invite was
  // made, for instance by UpdateUser giving it to another user.
  if (FindBy(s.users, "email", *email) != s.users.end()) return Error(409, "a user with this email already exists");
  // The role comes from the invite, so a role sent in the body has no effect.
  s.users.push_back(Value(Map{{"id", s.NewId()},
                              {"email", *email},
                              {"first_name", *first},
                              {"last_name", *last},
                              {"role", Text(*invite, "role")},
                              {"status", "active"},
                              {"created_at", Store::Now()}}));
  // Erased only now, since the user's role was read through this iterator. Adding to `users` left
  // it valid, as `invites` is a separate vector. With the invite gone, the same code cannot be
  // redeemed twice.
  s.invites.erase(invite);
  return Json(201, s.users.back());
}

Answer ListUsers(Store& s, const Call&) { return ListOf(s.users); }

Answer DescribeUser(Store& s, const Call& call) {
  auto it = FindBy(s.users, "id", call.Param("user_id"));
  return it == s.users.end() ? NotFound("user") : Json(200, *it);
}

// A full replace: names missing from the body are cleared, role and status
// return to User and active.
Answer UpdateUser(Store& s, const Call& call) {
  // The user is looked up before the body is read, so an unknown id gets the not-found answer even
  // when the body is malformed too.
  auto it = FindBy(s.users, "id", call.Param("user_id"));
  if (it == s.users.end()) return NotFound("user");
  auto body = BodyObject(call);
  if (!body) return body.error();
  auto email = Email(*body);
  if (!email) return email.error();
  auto first = StringField(*body, "first_name");
  if (!first) return first.error();
  auto last = StringField(*body, "last_name");
  if (!last) return last.error();
  auto role = OneOf(*body, "role", kRoles, "User");
  if (!role) return role.error();
  auto status = OneOf(*body, "status", {"active", "inactive"}, "active");
  if (!status) return status.error();
  auto other = FindBy(s.users, "email", *email);
  // Finding the same user again is no conflict, so a PUT may repeat the current address. Dana may
  // send her own email, but sending Li's gives 409.
  if (other != s.users.end() && other != it) return Error(409, "a user with this email already exists");
  // Starting from the stored map carries over `id` and `created_at`, which the body cannot change.
  Map user = it->as_map();
  user.set("email", *email);
  user.set("first_name", *first);
  user.set("last_name", *last);
  user.set("role", *role);
  user.set("status", *status);
  *it = Value(std::move(user));
  return Json(200, *it);
}

Answer DeleteUser(Store& s, const Call& call) {
  auto it = FindBy(s.users, "id", call.Param("user_id"));
  if (it == s.users.end()) return NotFound("user");
  // Built before the erase, because afterwards `it` no longer refers to this user. The answer
  // holds just the id, the email and a deleted mark instead of the full record.
  Value removed(Map{{"id", Text(*it, "id")}, {"email", Text(*it, "email")}, {"deleted", true}});
  s.users.erase(it);
  return Json(200, removed);
}

// The demo organisation for its members; Dana belongs to a second one too.
Answer UserOrganizations(Store& s, const Call& call) {
  // An email that belongs to no user yields an empty list with status 200, not a 404.
  doc::List out;
  auto it = FindBy(s.users, "email", call.Param("email"));
  if (it != s.users.end()) {
    out.push_back(Value(Map{{"id", Text(s.organization, "id")}, {"name", Text(s.organization, "name")},
                            {"role", Text(*it, "role")}}));
    if (Text(*it, "email") == "dana@acme-robotics.example")
      out.push_back(Value(Map{{"id", "acme-research"}, {"name", "Acme Research Lab"}, {"role", "User"}}));
  }
  return Json(200, Value(std::move(out)));
}

// ---- Invites ----------------------------------------------------------------------

Answer CreateInvite(Store& s, const Call& call) {
  auto body = BodyObject(call);
  if (!body) return body.error();
  auto email = Email(*body);
  if (!email) return email.error();
  auto role = OneOf(*body, "role", kRoles, "User");
  if (!role) return role.error();
  // Only existing users are refused here. An address with an open invite goes on and has that
  // invite replaced further down.
  if (FindBy(s.users, "email", *email) != s.users.end()) return Error(409, "this person is already a member");
  Value invite(Map{{"code", s.NewSecret("inv-", 6)},
                   {"email", *email},
                   {"role", *role},
                   {"organization_id", Text(s.organization, "id")},
                   {"organization_name", Text(s.organization, "name")},
                   {"created_at", Store::Now()}});
  // Inviting someone again sends a new invite in place of the open one, whose code stops working.
  if (auto open = FindBy(s.invites, "email", *email); open != s.invites.end()) {
    *open = std::move(invite);
    // Answers from the stored element, since `invite` has been moved from. The replacement keeps
    // its place in the list and leaves one invite per address, which lets DeleteInvite find it by
    // email alone.
    return Json(201, *open);
  }
  s.invites.push_back(std::move(invite));
  return Json(201, s.invites.back());
}

Answer ListInvites(Store& s, const Call&) { return ListOf(s.invites); }

Answer DescribeInvite(Store& s, const Call& call) {
  auto it = FindBy(s.invites, "code", call.Param("code"));
  return it == s.invites.end() ? NotFound("invite") : Json(200, *it);
}

Answer DeleteInvite(Store& s, const Call& call) {
  auto it = FindBy(s.invites, "email", call.Param("email"));
  if (it == s.invites.end()) return NotFound("invite");
  s.invites.erase(it);
  return NoContent();
}

// ---- Access tokens ----------------------------------------------------------------

std::optional<Answer> TokenSettings(const Map& body, Map& token) {
  // Shared by CreateToken and UpdateToken; an empty result means success. Both fields are checked
  // before either is set, so `token` is untouched on an error. A body without a role gives User,
  // on an update as well, so an Administrator token must send its role again to keep it.
  auto name = RequiredString(body, "name");
  if (!name) return name.error();
  auto role = OneOf(body, "role", kRoles, "User");
  if (!role) return role.error();
  token.set("name", *name);
  token.set("role", *role);
  return std::nullopt;
}

// The secret is in this answer only; the store keeps no copy to show later.
Answer CreateToken(Store& s, const Call& call) {
  auto body = BodyObject(call);
  if (!body) return body.error();
  Map token{{"id", s.NewId()}};
  if (auto bad = TokenSettings(*body, token)) return *bad;
  token.set("created_at", Store::Now());
  // The order matters: the token is stored first and the secret is added to the local map
  // afterwards. Swapped, ListTokens and DescribeToken would show the secret.
  s.tokens.push_back(Value(token));
  token.set("secret", s.NewSecret("nvs_"));
  return Json(201, Value(std::move(token)));
}

Answer ListTokens(Store& s, const Call&) { return ListOf(s.tokens); }

Answer DescribeToken(Store& s, const Call& call) {
  auto it = FindBy(s.tokens, "id", call.Param("token_id"));
  return it == s.tokens.end() ? NotFound("access token") : Json(200, *it);
}

Answer UpdateToken(Store& s, const Call& call) {
  auto it = FindBy(s.tokens, "id", call.Param("token_id"));
  if (it == s.tokens.end()) return NotFound("access token");
  auto body = BodyObject(call);
  if (!body) return body.error();
  // TokenSettings sets just the name and role, so `id` and `created_at` stay as they were.
  Map token = it->as_map();
  if (auto bad = TokenSettings(*body, token)) return *bad;
  *it = Value(std::move(token));
  return Json(200, *it);
}

Answer DeleteToken(Store& s, const Call& call) {
  auto it = FindBy(s.tokens, "id", call.Param("token_id"));
  if (it == s.tokens.end()) return NotFound("access token");
  s.tokens.erase(it);
  return NoContent();
}

Answer RegenerateToken(Store& s, const Call& call) {
  auto it = FindBy(s.tokens, "id", call.Param("token_id"));
  if (it == s.tokens.end()) return NotFound("access token");
  // The new secret goes into the answer and is not written back through `it`, in keeping with
  // CreateToken. It is "nvs_" and 32 random characters, 36 in all.
  Value answer = *it;
  answer.as_map().set("secret", s.NewSecret("nvs_"));
  return Json(200, answer);
}

}  // namespace

// The names in braces are the ones the handlers pass to Param, so renaming one means changing both
// places.
void AddPeopleRoutes(Routes& routes) {
  const Base api = Base::Api;
  routes.push_back({"GET", api, "/organization", Organization});
  routes.push_back({"POST", api, "/users", CreateUser});
  routes.push_back({"GET", api, "/users", ListUsers});
  routes.push_back({"GET", api, "/users/organizations/{email}", UserOrganizations});
  routes.push_back({"GET", api, "/users/{user_id}", DescribeUser});
  routes.push_back({"PUT", api, "/users/{user_id}", UpdateUser});
  routes.push_back({"DELETE", api, "/users/{user_id}", DeleteUser});
  routes.push_back({"POST", api, "/invites", CreateInvite});
  routes.push_back({"GET", api, "/invites", ListInvites});
  routes.push_back({"GET", api, "/invites/{code}", DescribeInvite});
  // The last part of the path is an email here but a code in the GET above, matching the key each
  // handler searches by.
  routes.push_back({"DELETE", api, "/invites/{email}", DeleteInvite});
  routes.push_back({"POST", api, "/tokens", CreateToken});
  routes.push_back({"GET", api, "/tokens", ListTokens});
  routes.push_back({"GET", api, "/tokens/{token_id}", DescribeToken});
  routes.push_back({"PUT", api, "/tokens/{token_id}", UpdateToken});
  routes.push_back({"DELETE", api, "/tokens/{token_id}", DeleteToken});
  routes.push_back({"PUT", api, "/tokens/{token_id}/secret", RegenerateToken});
}

}  // namespace nv::standin::demo
