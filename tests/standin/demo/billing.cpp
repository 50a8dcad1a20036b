// Billing: the contact, promotional credits, invoices, payment methods and usage.
#include <algorithm>

#include "standin/demo/routes.hpp"

namespace nv::standin::demo {

namespace {

using doc::Map;
using doc::Value;

// UpdateContact walks this list, so a body member not named here is dropped without an error, and
// the stored contact gets a member for each name that is.
constexpr std::string_view kContactFields[] = {"address1", "address2", "city",  "company",    "country",
                                               "email",    "individual_name", "phone", "postalCode", "state",
                                               "tax_id",   "tax_id_type",     "type"};

Answer Contact(Store& s, const Call&) { return Json(200, s.contact); }

// A full replace: every field missing from the body is cleared.
Answer UpdateContact(Store& s, const Call& call) {
  auto body = BodyObject(call);
  if (!body) return body.error();
  Map contact;
  for (std::string_view field : kContactFields) {
    // An absent or null field comes back as "" and is stored that way, while a number or an object
    // ends the call with 422.
    auto value = StringField(*body, field);
    if (!value) return value.error();
    contact.append(field, *value);
  }
  // The loop has already copied the type, so this call only checks it. The empty fallback lets a
  // missing type pass, while "Business" with a capital is refused.
  auto type = OneOf(*body, "type", {"business", "personal"}, "");
  if (!type) return type.error();
  // Country may be empty, otherwise it needs exactly two capital letters: "DE" passes, "de" and
  // "DEU" do not.
  const std::string country = Text(Value(contact), "country");
  if (!country.empty() && (country.size() != 2 || !std::all_of(country.begin(), country.end(), [](char c) {
                             return c >= 'A' && c <= 'Z';
                           })))
    return Error(422, "country must be an ISO 3166-1 alpha-2 code such as DE");
  // A missing email reads as "", which has no '@', so this check also makes the field mandatory.
  const std::string email = Text(Value(contact), "email");
  if (email.find('@') == std::string::npos) return Error(422, "email must be an email address");
  // The store is written only after every check has passed, so a refused body leaves the old
  // contact whole.
  s.contact = Value(std::move(contact));
  return Json(200, s.contact);
}

Answer Credits(Store& s, const Call&) {
  doc::List out;
  for (const Value& c : s.credits) out.push_back(c);
  return Json(200, Value(std::move(out)));
}

Answer Redeem(Store& s, const Call& call) {
  auto body = BodyObject(call);
  if (!body) return body.error();
  auto code = RequiredString(*body, "code");
  if (!code) return code.error();
  // The promotion stays in promotion_codes after use, so this search through the granted credits
  // is what stops a second redemption.
  if (FindBy(s.credits, "code", *code) != s.credits.end()) return Error(409, "this code has already been redeemed");
  auto promotion = s.promotion_codes.find(*code);
  if (promotion == s.promotion_codes.end()) return Error(422, "the promotional code is not valid");
  // The result of find is dereferenced at once, so every entry of promotion_codes must carry
  // amount_cents.
  const int64_t amount = promotion->second.find("amount_cents")->as_int();
  s.credits.push_back(Value(Map{{"id", s.NewSecret("cr_", 10)},
                                {"code", *code},
                                {"description", Text(promotion->second, "description")},
                                {"currency", "EUR"},
                                {"amount_cents", amount},
                                {"remaining_cents", amount},
                                {"applied_at", Store::Now()},
                                {"expires_at", "2027-12-31T23:59:59Z"}}));
  return Json(201, s.credits.back());
}

Answer Invoices(Store& s, const Call&) {
  doc::List out;
  for (const Value& i : s.invoices) out.push_back(i);
  return Json(200, Value(std::move(out)));
}

Answer PaymentMethods(Store& s, const Call&) {
  doc::List out;
  for (const Value& p : s.payment_methods) out.push_back(p);
  return Json(200, Value(std::move(out)));
}

Answer DeletePaymentMethod(Store& s, const Call& call) {
  auto it = FindBy(s.payment_methods, "id", call.Param("paymentMethodId"));
  if (it == s.payment_methods.end()) return NotFound("payment method");
  // Read before the erase, which invalidates the iterator.
  const bool was_default = it->find("default")->as_bool();
  // Refusing this case also guarantees that front() below has an element whenever the default is
  // removed.
  if (was_default && s.payment_methods.size() == 1)
    return Error(409, "the default payment method cannot be removed while it is the only one");
  s.payment_methods.erase(it);
  // The first method left takes over as default: with A (default), B and C, removing A promotes B,
  // while removing B leaves A as it was.
  if (was_default) s.payment_methods.front().as_map().set("default", true);
  return NoContent();
}

Answer SetDefaultPaymentMethod(Store& s, const Call& call) {
  auto it = FindBy(s.payment_methods, "id", call.Param("paymentMethodId"));
  if (it == s.payment_methods.end()) return NotFound("payment method");
  // Addresses are compared, not contents, so one pass sets the flag on the found element and
  // clears it on the others.
  for (Value& p : s.payment_methods) p.as_map().set("default", &p == &*it);
  return Json(200, *it);
}

// Usage over the window the granularity names, made up from the clusters the
// organisation has now: a pro control plane costs more than a basic one.
Answer Usage(Store& s, const Call& call) {
  std::string granularity = call.Query("granularity");
  if (granularity.empty()) granularity = "daily";
  int periods = 0;
  if (granularity == "hourly") periods = 48;
  else if (granularity == "daily") periods = 30;
  else if (granularity == "monthly") periods = 12;
  else return Error(400, "granularity must be hourly, daily or monthly");
  // The granularity is already checked, so the last case can only be monthly: 730 is a year's 8760
  // hours divided by 12.
  const int64_t hours_per_period = granularity == "hourly" ? 1 : granularity == "daily" ? 24 : 730;
  doc::List clusters;
  // Sums one period over the clusters, so the total agrees with the cluster costs. For one pro and
  // one basic cluster, daily, a period costs 13 * 24 + 4 * 24 = 408 cents and the total is 408 *
  // 30 = 12240, which is 9360 + 2880.
  int64_t per_period = 0;
  for (const Value& c : s.clusters) {
    // A tier other than "pro", even a missing one, is charged at the basic rate.
    const int64_t cents_per_hour = Text(c, "tier") == "pro" ? 13 : 4;
    const int64_t cost = cents_per_hour * hours_per_period * periods;
    per_period += cents_per_hour * hours_per_period;
    clusters.push_back(Value(Map{{"cluster_id", Text(c, "id")},
                                 {"name", Text(c, "name")},
                                 {"tier", Text(c, "tier")},
                                 {"control_plane_hours", hours_per_period * periods},
                                 {"cost_cents", cost}}));
  }
  doc::List series;
  // Runs from the oldest period to the current one, for daily from 29 down to 0. The entries share
  // one cost because it comes from the present clusters, and without clusters they are still
  // listed, at zero.
  for (int i = periods; i > 0; --i)
    series.push_back(Value(Map{{"periods_ago", i - 1}, {"cost_cents", per_period}}));
  return Json(200, Value(Map{{"granularity", granularity},
                             {"currency", "EUR"},
                             {"total_cents", per_period * periods},
                             {"clusters", Value(std::move(clusters))},
                             {"series", Value(std::move(series))}}));
}

}  // namespace

// The name in braces must equal the one the handler passes to Param: a mismatch still compiles,
// but the lookup then runs with an empty id.
void AddBillingRoutes(Routes& routes) {
  const Base api = Base::Api;
  routes.push_back({"GET", api, "/billing/contact", Contact});
  routes.push_back({"PUT", api, "/billing/contact", UpdateContact});
  routes.push_back({"GET", api, "/billing/credits", Credits});
  routes.push_back({"POST", api, "/billing/credits", Redeem});
  routes.push_back({"GET", api, "/billing/invoices", Invoices});
  routes.push_back({"GET", api, "/billing/payment-methods", PaymentMethods});
  routes.push_back({"DELETE", api, "/billing/payment-methods/{paymentMethodId}", DeletePaymentMethod});
  routes.push_back({"PUT", api, "/billing/payment-methods/{paymentMethodId}/default", SetDefaultPaymentMethod});
  routes.push_back({"GET", api, "/billing/usage", Usage});
}

}  // namespace nv::standin::demo
