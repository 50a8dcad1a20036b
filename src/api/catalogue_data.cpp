// The operation catalogue: groups, operations and their flags, as constant tables.
#include <algorithm>
#include <array>
#include <cstdint>

#include "api/catalogue.hpp"

// Long descriptions live in catalogue_descriptions.cpp; the table below holds
// their addresses, which are constant expressions even across files.
namespace nv::api::text {
// Each name needs a definition in nv::api::text, or the link fails. The explicit extern matters
// because a const at namespace scope otherwise has internal linkage. Just the addresses are used
// here, as this file can't read the values in a constant expression. An operation without a long
// description has no name in this list and puts nullptr in its row, as unvote-roadmap does.
extern const std::string_view kContactBilling, kUpdateContact, kCreditsBilling, kRedeemBilling,
    kListInvoicesBilling, kListPaymentMethodsBilling, kDeletePaymentMethodBilling,
    kSetDefaultPaymentMethodBilling, kUsageBilling, kCreateClusters, kListClusters,
    kDeleteClusters, kDescribeClusters, kUpdateClusters, kCreateFleets, kListFleets,
    kDeleteFleets, kDescribeFleets, kUpdateFleets, kGetJoinInformation, kFeedback,
    kCreateInvites, kListInvites, kDescribeInvites, kDeleteInvites, kDescribeOrganization,
    kListRepositories, kListTags, kDeleteTags, kDescribeTags, kListRoadmap, kSuggestRoadmap,
    kVoteRoadmap, kCreateTicket, kListTickets, kCloseTicket, kReplyTicket, kGrantAccessTicket,
    kCreateTokens, kListTokens, kDeleteTokens, kDescribeTokens, kUpdateTokens,
    kRegenerateTokens, kCreateUsers, kListUsers, kOrganizationsUsers, kDeleteUsers,
    kDescribeUsers, kUpdateUsers;
}  // namespace nv::api::text

namespace nv::api {
namespace {

using enum Base;
using enum BodyKind;
using enum Shape;

// The initialisers follow the member order of FlagSpec: flag, type, to_query, target, help. The
// false sends the value to the body under `key`, which may be spelled differently from the flag,
// as in "postalcode" to "postalCode" or "tax-id" to "tax_id". `values` keeps its default empty
// span until OneOf sets it.
constexpr FlagSpec Body(std::string_view flag, std::string_view key, std::string_view help) {
  return {flag, FlagType::String, false, key, help};
}
// Differs from Body in the type alone, so a numeric member such as retention_days isn't declared
// as text. Query has no integer counterpart: a numeric query parameter such as limit is declared
// String.
constexpr FlagSpec BodyInt(std::string_view flag, std::string_view key, std::string_view help) {
  return {flag, FlagType::Integer, false, key, help};
}
// The target is still a body member; there is no query form for a boolean. In these tables
// --grant-support-access is the one flag built with it.
constexpr FlagSpec BodyBool(std::string_view flag, std::string_view key, std::string_view help) {
  return {flag, FlagType::Boolean, false, key, help};
}
// The true in third place is to_query, so `param` names a query parameter instead of a body
// member. The name goes into the table as written: "match" maps to "match[]", brackets included.
// The operations that use these flags all have body kind None.
constexpr FlagSpec Query(std::string_view flag, std::string_view param, std::string_view help) {
  return {flag, FlagType::String, true, param, help};
}
// A flag whose help lists the values it allows: the shells complete those.
constexpr FlagSpec OneOf(FlagSpec spec, std::span<const std::string_view> values) {
  // `spec` is a copy, so the helper can wrap the result of Body, BodyInt or Query and change
  // nothing else about the flag. The span only refers to the array, which therefore has to outlive
  // the tables; the lists below have static storage, and a temporary list would not do.
  spec.values = values;
  return spec;
}

// Allowed values, each also said in its flag's help (a test holds the two together).
constexpr std::string_view kContactTypes[] = {"business", "personal"};
constexpr std::string_view kGranularities[] = {"hourly", "daily", "monthly"};
constexpr std::string_view kScalingProfiles[] = {"aggressive", "conservative"};
constexpr std::string_view kSentiments[] = {"positive", "neutral", "negative"};
constexpr std::string_view kSources[] = {"cli", "mcp", "plugin", "console", "api"};
// The capital letters are part of the values. Both the invite flags and the user update flags use
// this list, so a change here reaches create-invites and update-users.
constexpr std::string_view kRoles[] = {"Administrator", "User"};
constexpr std::string_view kDirections[] = {"forward", "backward"};
// Kept as text because FlagSpec::values holds string views, although the flag itself is an
// Integer. There is no 0: taking a vote back is a separate operation, unvote-roadmap.
constexpr std::string_view kVotes[] = {"-1", "1", "2"};
constexpr std::string_view kUserStatuses[] = {"active", "inactive"};

// Groups are looked up by `path`, since `name` isn't unique: "filters" and "settings" each occur
// under logs and under metrics. The suffix has to match the spelling of the operation keys and
// doesn't follow from the path. "clusters fleets" has "-fleets" because its keys read
// "create-fleets", while "logs filters" has "-logs-filters" because its keys read
// "create-logs-filters". The size is part of the type: a row too many doesn't compile, and a row
// too few leaves a blank Group at the end, so change the number together with the rows.
constexpr std::array<Group, 17> kGroups = {{
    {"billing", "", "billing", "Manage billing",
     "The commands in this group let you manage billing.", "-billing"},
    {"clusters", "", "clusters", "Manage clusters",
     "The commands in this group let you manage your clusters.", "-clusters"},
    {"fleets", "clusters", "clusters fleets", "Fleet management",
     "The commands in this group let configure Fleets and cloud infrastructure providers.",
     "-fleets"},
    {"invites", "", "invites", "Manage organization user invites",
     "Endpoints in this group let you invite new users to your organization.", "-invites"},
    {"logs", "", "logs", "Query and configure logs",
     "The commands in this group let you query your organization's logs in Norvane "
     "Observability and choose which are stored.",
     "-logs"},
    {"filters", "logs", "logs filters", "Manage logs filters",
     "Filters drop logs you do not want stored. Changes apply within about a minute.",
     "-logs-filters"},
    {"settings", "logs", "logs settings", "Manage logs settings",
     "Organization-wide logs settings, such as retention.", "-logs-settings"},
    {"metrics", "", "metrics", "Query and configure metrics",
     "The commands in this group let you query your organization's metrics in Norvane "
     "Observability and choose which are stored.",
     "-metrics"},
    {"filters", "metrics", "metrics filters", "Manage metrics filters",
     "Filters drop metrics you do not want stored. Changes apply within about a minute.",
     "-metrics-filters"},
    {"settings", "metrics", "metrics settings", "Manage metrics settings",
     "Organization-wide metrics settings, such as retention.", "-metrics-settings"},
    {"organization", "", "organization", "Manage organization",
     "The commands in this group let you manage your organization.", "-organization"},
    {"repositories", "", "repositories", "Manage Norvane Container Registry (NVRG)",
     "The commands in this group let you manage repositories and tags in Norvane Container "
     "Registry (NVRG).",
     "-repositories"},
    {"tags", "repositories", "repositories tags",
     "Manage repository tags in Norvane Container Registry (NVRG)",
     "The commands in this group let you list, inspect, and manage tags within a specific "
     "repository in Norvane Container Registry (NVRG).",
     "-tags"},
    {"roadmap", "", "roadmap", "Vote on the product roadmap",
     "The commands in this group let you list roadmap items, vote on them, and suggest new ones.",
     "-roadmap"},
    {"tickets", "", "tickets", "Manage support tickets",
     "The commands in this group let you create, list, reply to, and close support tickets.",
     "-tickets"},
    {"tokens", "", "tokens", "Manage tokens",
     "The commands in this group let you manage your tokens.", "-tokens"},
    {"users", "", "users", "Manage users",
     "The commands in this group let you manage your users.", "-users"},
}};

// ---- Flags (order = help order) -------------------------------------------

constexpr FlagSpec kUpdateContactFlags[] = {
    Body("address1", "address1", "Street address, P.O. box, c/o"),
    Body("address2", "address2", "Apartment, suite, unit, building, floor, etc."),
    Body("city", "city", "City or town name."),
    Body("company", "company",
         "Name of the legal entity. This name will be used in invoices. Use your first and last "
         "name for individual accounts."),
    Body("country", "country", "Country as a ISO 3166-1 alpha-2 country code."),
    Body("email", "email", "Email address used for billing as a string."),
    Body("individual-name", "individual_name", "Name of the billing contact person."),
    Body("phone", "phone", "Phone number as a string."),
    Body("postalcode", "postalCode", "Postal code as a string."),
    Body("state", "state", "State, province, or region name."),
    Body("tax-id", "tax_id", "Tax ID of the organization."),
    Body("tax-id-type", "tax_id_type", "Type of the tax ID."),
    OneOf(Body("type", "type", "Type of the organization. `business` for legal entities, `personal` for individuals."),
          kContactTypes),
};
// redeem-billing isn't marked full_replace, so this one flag is enough to form its body.
constexpr FlagSpec kRedeemFlags[] = {
    Body("code", "code", "Promotional code to redeem"),
};
// usage-billing is a GET without a body, so its one option goes into the query string and isn't
// sent when left empty.
constexpr FlagSpec kUsageFlags[] = {
    OneOf(Query("granularity", "granularity",
                "Time granularity for usage aggregation - hourly (Past 48 hours aggregated by hour), "
                "daily (Past 30 days aggregated by day), monthly (Past 12 months aggregated by month)"),
          kGranularities),
};

// This text and the three after it are shared by the create and update tables below, so an edit
// changes the help of both commands.
constexpr std::string_view kClusterNameHelp = "Name of the cluster.";
constexpr std::string_view kReleaseChannelHelp = "Release channel for the cluster's control plane.";
constexpr std::string_view kTierHelp = "Tier of the cluster.";
constexpr std::string_view kVersionChannelHelp = "Version of the kubernetes cluster.";
// Region appears here and not in kUpdateClusterFlags, in line with its help: it can't change after
// creation. create-clusters isn't marked full_replace, so flags alone can make up its body.
constexpr FlagSpec kCreateClusterFlags[] = {
    Body("name", "name", kClusterNameHelp),
    Body("region", "region",
         "Norvane control plane region. This field can not be updated after creation."),
    Body("release-channel", "release_channel", kReleaseChannelHelp),
    Body("tier", "tier", kTierHelp),
    Body("version-channel", "version_channel", kVersionChannelHelp),
};
// update-clusters is a PUT marked full_replace, so these flags can't make up the body by
// themselves. A replacement built from, say, --tier alone would lack the cluster's other fields,
// so the body has to start from a document.
constexpr FlagSpec kUpdateClusterFlags[] = {
    Body("name", "name", kClusterNameHelp),
    Body("release-channel", "release_channel", kReleaseChannelHelp),
    Body("tier", "tier", kTierHelp),
    Body("version-channel", "version_channel", kVersionChannelHelp),
};

// One FlagSpec that is copied into both fleet tables below; the copies share the kScalingProfiles
// array through their span. Leaving the member out of an update is itself a change, as the help
// says: the fleet goes back to `conservative`.
constexpr FlagSpec kScalingProfileFlag =
    OneOf(Body("scalingprofile", "scalingProfile",
               "Controls scale-up / scale-down responsiveness. `aggressive` prioritizes "
               "cost-optimization. `conservative` prioritizes stability of the fleet. Full-overwrite: "
               "omit to reset to the default (`conservative`)."),
          kScalingProfiles);
// The new fleet's id goes in the body because the path of create-fleets ends at /fleets. The
// describe, update and delete operations name the fleet in the path instead.
constexpr FlagSpec kCreateFleetFlags[] = {
    Body("id", "id", "Unique identifier of the kubernetes fleet."),
    kScalingProfileFlag,
};
// The fleet is chosen by {fleet_name} in the path, which leaves the scaling profile as the one
// member with a flag. update-fleets is marked full_replace, so even this single member has to be
// part of a document.
constexpr FlagSpec kUpdateFleetFlags[] = {kScalingProfileFlag};

// feedback is the one operation directly below the root. Its group is "", for which GroupSuffix
// gives an empty suffix, so ShortUsage leaves the command name as it is. FlagSpec has no member
// that marks a flag as required, so a rule of that kind can't be read from this table.
constexpr FlagSpec kFeedbackFlags[] = {
    Body("client", "client", "Name and version of the sending client."),
    Body("context", "context", "What you were trying to do when it happened."),
    Body("message", "message", "What was useful, confusing, wrong or missing."),
    OneOf(Body("sentiment", "sentiment", "Overall sentiment: positive, neutral or negative."), kSentiments),
    OneOf(Body("source", "source",
               "Where the feedback was sent from: cli, mcp, plugin, console or api. Defaults to api."),
          kSources),
};

// The role is stored with the invite and takes effect when the invite is redeemed. The address
// given here is also how the invite is deleted later, through {email}, whereas describe-invites
// looks it up by {code}.
constexpr FlagSpec kCreateInviteFlags[] = {
    Body("email", "email", "Email address of the user to invite."),
    OneOf(
        Body("role", "role", "Role the invited user will be assigned on redemption. Can be 'Administrator' or 'User'."),
        kRoles),
};

// Logs and metrics filters share one schema, so the four commands share their flags.
constexpr FlagSpec kFilterFlags[] = {
    Body("description", "description", "Free-form note."),
    Body("selector", "selector",
         "Stream or series selector, such as {k8s_namespace_name=\"dev\"}. Metric filters accept "
         "= and =~ matchers only."),
};
// Used by the settings updates of both logs and metrics. Those are PATCH requests with
// full_replace false, unlike the filter updates, so a body holding just retention_days is enough
// and no document is needed.
constexpr FlagSpec kSettingsFlags[] = {
    BodyInt("retention-days", "retention_days", "Days data is kept; null keeps the default."),
};

// The label and series operations share this flag and kEndFlag. kQueryLogsFlags declares its own
// start and end, because its help also gives formats and defaults, so a change here doesn't reach
// query-logs.
constexpr FlagSpec kStartFlag = Query("start", "start", "Start time.");
constexpr FlagSpec kEndFlag = Query("end", "end", "End time.");
// Both label operations of logs, labels-logs and label-values-logs, use this table. Their metrics
// counterparts use kMetricsLabelFlags, which has a match selector in place of since.
constexpr FlagSpec kLogsLabelFlags[] = {
    kStartFlag,
    kEndFlag,
    Query("since", "since", "Duration before end."),
};
// The LogQL expression isn't among the flags: it is the positional {query}, sent through
// kQueryArg. The defaults named in the help are text only. FlagSpec has no member for a default,
// and an empty flag isn't sent, so changing the help doesn't change what a query without flags
// returns.
constexpr FlagSpec kQueryLogsFlags[] = {
    Query("start", "start", "Start time, RFC 3339 or Unix nanoseconds; default an hour ago."),
    Query("end", "end", "End time; default now."),
    Query("since", "since", "Duration before end, such as 1h, used when start is not set."),
    Query("limit", "limit", "Maximum number of lines; default 100."),
    OneOf(Query("direction", "direction", "forward or backward; default backward."), kDirections),
};
// Prometheus takes repeatable "match[]"; the flag keeps the plain name.
constexpr FlagSpec kMetricsLabelFlags[] = {
    Query("match", "match[]", "Series selector that limits the series considered."),
    kStartFlag,
    kEndFlag,
};
// An instant query looks at one moment, so --time is the single option. query-range-metrics has no
// flags at all: its start, end and step are positional arguments listed in kRangeArgs.
constexpr FlagSpec kQueryMetricsFlags[] = {
    Query("time", "time", "Evaluation time, RFC 3339 or Unix seconds; default now."),
};
// There is no selector flag here, unlike in kMetricsLabelFlags. series-metrics takes {match[]} as
// a positional argument through kMatchArg, and a flag with the same target would give one
// parameter two sources.
constexpr FlagSpec kSeriesFlags[] = {kStartFlag, kEndFlag};

// suggest-roadmap posts to the same path that list-roadmap reads, so the HTTP method alone tells
// the two apart.
constexpr FlagSpec kSuggestFlags[] = {
    Body("text", "text",
         "Your suggestion in one or two sentences. It is reviewed before it appears on the "
         "roadmap."),
};
// The vote travels in the body and the item in the path. OneOf leaves the type alone, so the flag
// stays an Integer while the shells offer the texts of kVotes. vote-roadmap is a PUT marked
// full_replace, so the rule about a document applies even though `value` is its one flag.
constexpr FlagSpec kVoteFlags[] = {
    OneOf(BodyInt("value", "value", "Vote value: -1 (down), 1 (up), or 2 (double up)."), kVotes),
};

// `properties`, which the help of --category mentions, has no flag of its own, so a subcategory
// has to come from a document given with --filename. Support access can also be granted after
// creation, with grant-access-ticket, which sends no body.
constexpr FlagSpec kCreateTicketFlags[] = {
    Body("body", "body",
         "Initial message body in markdown. There is no separate subject — the first message body "
         "is the description."),
    Body("category", "category",
         "Ticket category. Drives auto-assignment and may carry a subcategory in `properties`."),
    BodyBool("grant-support-access", "grant_support_access",
             "Grant Norvane support staff access to the organization's resources while the ticket "
             "is open. Access cannot be revoked; it ends when the ticket is closed."),
};
// The ticket comes from {ticket_id} in the path. Category and support access have no flag on a
// reply; they belong to the ticket and not to a message.
constexpr FlagSpec kReplyTicketFlags[] = {
    Body("body", "body", "Reply body in markdown."),
};

// create-tokens and update-tokens share this table but not the rule for using it: creation can be
// done with flags alone, while the update is marked full_replace and needs a document. The role
// isn't wrapped in OneOf, so the shells have no values to offer for it.
constexpr FlagSpec kTokenFlags[] = {
    Body("name", "name", "Human readable access token name."),
    Body("role", "role", "Role assumed by the token."),
};

// This text and the next two serve both user tables below, so creating and updating a user
// describe these members in the same words.
constexpr std::string_view kUserEmailHelp = "User email address.";
constexpr std::string_view kFirstNameHelp = "User first name.";
constexpr std::string_view kLastNameHelp = "User last name.";
// There is no role flag: the role was chosen in the invite that --code refers to. Code and
// password have a flag here but none in kUpdateUserFlags.
constexpr FlagSpec kCreateUserFlags[] = {
    Body("code", "code", "Generated unique invite code."),
    Body("email", "email", kUserEmailHelp),
    Body("first-name", "first_name", kFirstNameHelp),
    Body("last-name", "last_name", kLastNameHelp),
    Body("password", "password", "User password. Must be at least 8 characters long."),
};
// The user is picked by {user_id} in the path, so --email is a new value for the member and not a
// way to select the user. update-users is marked full_replace, so a change of status alone still
// needs the rest of the profile in a document.
constexpr FlagSpec kUpdateUserFlags[] = {
    Body("email", "email", kUserEmailHelp),
    Body("first-name", "first_name", kFirstNameHelp),
    Body("last-name", "last_name", kLastNameHelp),
    OneOf(Body("role", "role", "User role. Can be 'Administrator', 'User'."), kRoles),
    OneOf(Body("status", "status",
               "Status of the user. Can be `active` or `inactive`. Inactive users cannot log in or "
               "manage organization resources."),
          kUserStatuses),
};

// ---- Query parameters taken from positional arguments ---------------------

constexpr std::string_view kQueryArg[] = {"query"};
// The path of series-metrics has no placeholder but {org}, which is never an argument, so the
// first positional argument goes to this parameter. Keep the brackets: they are part of the
// parameter name, and the usage string and kArgSources spell the placeholder the same way.
constexpr std::string_view kMatchArg[] = {"match[]"};
// The order has to equal that of the usage string, {query} {start} {end} {step}, because arguments
// are assigned by position. With no placeholder but {org} in the path, argument 0 becomes query, 1
// start, 2 end and 3 step. Swapping two entries would still compile and send the values under each
// other's names.
constexpr std::string_view kRangeArgs[] = {"query", "start", "end", "step"};

// ---- Operations ------------------------------------------------------------
// key, name, group, usage, method, path, base, arg_query, body, full_replace,
// shape, flags, short description, long description.

constexpr std::array<Operation, 75> kOperations = {{
    // billing
    {"contact-billing", "ContactBilling", "billing", "contact-billing", "GET", "/billing/contact",
     Api, {}, None, false, Object, {},
     "Get organization contact and billing address information.", &text::kContactBilling},
    {"update-contact", "UpdateContact", "billing", "update-contact", "PUT", "/billing/contact",
     Api, {}, Json, true, Object, kUpdateContactFlags,
     "Update organization contact information and billing address.", &text::kUpdateContact},
    {"credits-billing", "CreditsBilling", "billing", "credits-billing", "GET", "/billing/credits",
     Api, {}, None, false, Any, {},
     "Get applied promotional credits", &text::kCreditsBilling},
    {"redeem-billing", "RedeemBilling", "billing", "redeem-billing", "POST", "/billing/credits",
     Api, {}, Json, false, Any, kRedeemFlags,
     "Redeem promotional credits code.", &text::kRedeemBilling},
    {"list-invoices-billing", "ListInvoicesBilling", "billing", "list-invoices-billing", "GET",
     "/billing/invoices", Api, {}, None, false, Any, {},
     "List issued invoices.", &text::kListInvoicesBilling},
    {"list-payment-methods-billing", "ListPaymentMethodsBilling", "billing",
     "list-payment-methods-billing", "GET", "/billing/payment-methods", Api, {}, None, false, Any,
     {}, "List organization payment methods.", &text::kListPaymentMethodsBilling},
    {"delete-payment-method-billing", "DeletePaymentMethodBilling", "billing",
     "delete-payment-method-billing {paymentmethodid}", "DELETE",
     "/billing/payment-methods/{paymentMethodId}", Api, {}, None, false, Any, {},
     "Delete a payment method.", &text::kDeletePaymentMethodBilling},
    {"set-default-payment-method-billing", "SetDefaultPaymentMethodBilling", "billing",
     "set-default-payment-method-billing {paymentmethodid}", "PUT",
     "/billing/payment-methods/{paymentMethodId}/default", Api, {}, None, false, Any, {},
     "Set the default payment method.", &text::kSetDefaultPaymentMethodBilling},
    {"usage-billing", "UsageBilling", "billing", "usage-billing", "GET", "/billing/usage",
     Api, {}, None, false, Object, kUsageFlags,
     "Get billing usage information.", &text::kUsageBilling},
    // clusters
    {"create-clusters", "CreateClusters", "clusters", "create-clusters", "POST", "/clusters",
     Api, {}, Json, false, Any, kCreateClusterFlags,
     "Create a new cluster.", &text::kCreateClusters},
    {"list-clusters", "ListClusters", "clusters", "list-clusters", "GET", "/clusters",
     Api, {}, None, false, Any, {},
     "List clusters.", &text::kListClusters},
    {"delete-clusters", "DeleteClusters", "clusters", "delete-clusters {cluster-id}", "DELETE",
     "/clusters/{cluster_id}", Api, {}, None, false, Any, {},
     "Permanently delete cluster.", &text::kDeleteClusters},
    {"describe-clusters", "DescribeClusters", "clusters", "describe-clusters {cluster-id}", "GET",
     "/clusters/{cluster_id}", Api, {}, None, false, Object, {},
     "Get cluster information.", &text::kDescribeClusters},
    {"update-clusters", "UpdateClusters", "clusters", "update-clusters {cluster-id}", "PUT",
     "/clusters/{cluster_id}", Api, {}, Json, true, Object, kUpdateClusterFlags,
     "Update cluster information.", &text::kUpdateClusters},
    {"create-fleets", "CreateFleets", "clusters fleets", "create-fleets {cluster-id}", "POST",
     "/clusters/{cluster_id}/fleets", Api, {}, Json, false, Any, kCreateFleetFlags,
     "Create a new fleet.", &text::kCreateFleets},
    {"list-fleets", "ListFleets", "clusters fleets", "list-fleets {cluster-id}", "GET",
     "/clusters/{cluster_id}/fleets", Api, {}, None, false, Any, {},
     "List fleets.", &text::kListFleets},
    {"delete-fleets", "DeleteFleets", "clusters fleets", "delete-fleets {cluster-id} {fleet-name}",
     "DELETE", "/clusters/{cluster_id}/fleets/{fleet_name}", Api, {}, None, false, Any, {},
     "Permanently delete fleet.", &text::kDeleteFleets},
    {"describe-fleets", "DescribeFleets", "clusters fleets",
     "describe-fleets {cluster-id} {fleet-name}", "GET",
     "/clusters/{cluster_id}/fleets/{fleet_name}", Api, {}, None, false, Object, {},
     "Get fleet information.", &text::kDescribeFleets},
    {"update-fleets", "UpdateFleets", "clusters fleets", "update-fleets {cluster-id} {fleet-name}",
     "PUT", "/clusters/{cluster_id}/fleets/{fleet_name}", Api, {}, Json, true, Any,
     kUpdateFleetFlags, "Update fleet information.", &text::kUpdateFleets},
    {"get-join-information", "GetJoinInformation", "clusters",
     "get-join-information {cluster-id}", "POST", "/clusters/{cluster_id}/join_information",
     Api, {}, None, false, Object, {},
     "Node join information for the cluster", &text::kGetJoinInformation},
    // below the root
    {"feedback", "Feedback", "", "feedback", "POST", "/feedback",
     Api, {}, Json, false, Object, kFeedbackFlags,
     "Send feedback to the Norvane team", &text::kFeedback},
    // invites
    {"create-invites", "CreateInvites", "invites", "create-invites", "POST", "/invites",
     Api, {}, Json, false, Object, kCreateInviteFlags,
     "Create a new invite.", &text::kCreateInvites},
    {"list-invites", "ListInvites", "invites", "list-invites", "GET", "/invites",
     Api, {}, None, false, Any, {},
     "List invites.", &text::kListInvites},
    {"describe-invites", "DescribeInvites", "invites", "describe-invites {code}", "GET",
     "/invites/{code}", Api, {}, None, false, Object, {},
     "Get invite information.", &text::kDescribeInvites},
    {"delete-invites", "DeleteInvites", "invites", "delete-invites {email}", "DELETE",
     "/invites/{email}", Api, {}, None, false, Any, {},
     "Permanently delete invite.", &text::kDeleteInvites},
    // organization
    {"describe-organization", "DescribeOrganization", "organization", "describe-organization",
     "GET", "/organization", Api, {}, None, false, Object, {},
     "Get organization information.", &text::kDescribeOrganization},
    // logs
    {"create-logs-filters", "CreateLogsFilters", "logs filters", "create-logs-filters", "POST",
     "/orgs/{org}/logs/filters", Observability, {}, Json, false, Object, kFilterFlags,
     "Create a logs filter", nullptr},
    {"list-logs-filters", "ListLogsFilters", "logs filters", "list-logs-filters", "GET",
     "/orgs/{org}/logs/filters", Observability, {}, None, false, Any, {},
     "List logs filters", nullptr},
    {"delete-logs-filters", "DeleteLogsFilters", "logs filters", "delete-logs-filters {filter-id}",
     "DELETE", "/orgs/{org}/logs/filters/{filter_id}", Observability, {}, None, false, Any, {},
     "Delete a logs filter", nullptr},
    {"describe-logs-filters", "DescribeLogsFilters", "logs filters",
     "describe-logs-filters {filter-id}", "GET", "/orgs/{org}/logs/filters/{filter_id}",
     Observability, {}, None, false, Object, {},
     "Get a logs filter", nullptr},
    {"update-logs-filters", "UpdateLogsFilters", "logs filters", "update-logs-filters {filter-id}",
     "PUT", "/orgs/{org}/logs/filters/{filter_id}", Observability, {}, Json, true, Object,
     kFilterFlags, "Replace a logs filter", nullptr},
    {"describe-logs-settings", "DescribeLogsSettings", "logs settings", "describe-logs-settings",
     "GET", "/orgs/{org}/logs/settings", Observability, {}, None, false, Object, {},
     "Get logs settings", nullptr},
    {"update-logs-settings", "UpdateLogsSettings", "logs settings", "update-logs-settings",
     "PATCH", "/orgs/{org}/logs/settings", Observability, {}, Json, false, Object, kSettingsFlags,
     "Update logs settings", nullptr},
    {"label-values-logs", "LabelValuesLogs", "logs", "label-values-logs {name}", "GET",
     "/orgs/{org}/loki/api/v1/label/{name}/values", Observability, {}, None, false, Object,
     kLogsLabelFlags, "List a label's values", nullptr},
    {"labels-logs", "LabelsLogs", "logs", "labels-logs", "GET", "/orgs/{org}/loki/api/v1/labels",
     Observability, {}, None, false, Object, kLogsLabelFlags,
     "List label names", nullptr},
    {"query-logs", "QueryLogs", "logs", "query-logs {query}", "GET",
     "/orgs/{org}/loki/api/v1/query_range", Observability, kQueryArg, None, false, Object,
     kQueryLogsFlags, "Run a LogQL query over a time range", nullptr},
    // metrics
    {"create-metrics-filters", "CreateMetricsFilters", "metrics filters", "create-metrics-filters",
     "POST", "/orgs/{org}/metrics/filters", Observability, {}, Json, false, Object, kFilterFlags,
     "Create a metrics filter", nullptr},
    {"list-metrics-filters", "ListMetricsFilters", "metrics filters", "list-metrics-filters",
     "GET", "/orgs/{org}/metrics/filters", Observability, {}, None, false, Any, {},
     "List metrics filters", nullptr},
    {"delete-metrics-filters", "DeleteMetricsFilters", "metrics filters",
     "delete-metrics-filters {filter-id}", "DELETE", "/orgs/{org}/metrics/filters/{filter_id}",
     Observability, {}, None, false, Any, {},
     "Delete a metrics filter", nullptr},
    {"describe-metrics-filters", "DescribeMetricsFilters", "metrics filters",
     "describe-metrics-filters {filter-id}", "GET", "/orgs/{org}/metrics/filters/{filter_id}",
     Observability, {}, None, false, Object, {},
     "Get a metrics filter", nullptr},
    {"update-metrics-filters", "UpdateMetricsFilters", "metrics filters",
     "update-metrics-filters {filter-id}", "PUT", "/orgs/{org}/metrics/filters/{filter_id}",
     Observability, {}, Json, true, Object, kFilterFlags,
     "Replace a metrics filter", nullptr},
    {"describe-metrics-settings", "DescribeMetricsSettings", "metrics settings",
     "describe-metrics-settings", "GET", "/orgs/{org}/metrics/settings", Observability, {}, None,
     false, Object, {}, "Get metrics settings", nullptr},
    {"update-metrics-settings", "UpdateMetricsSettings", "metrics settings",
     "update-metrics-settings", "PATCH", "/orgs/{org}/metrics/settings", Observability, {}, Json,
     false, Object, kSettingsFlags, "Update metrics settings", nullptr},
    {"label-values-metrics", "LabelValuesMetrics", "metrics", "label-values-metrics {name}", "GET",
     "/orgs/{org}/prometheus/api/v1/label/{name}/values", Observability, {}, None, false, Object,
     kMetricsLabelFlags, "List a label's values", nullptr},
    {"labels-metrics", "LabelsMetrics", "metrics", "labels-metrics", "GET",
     "/orgs/{org}/prometheus/api/v1/labels", Observability, {}, None, false, Object,
     kMetricsLabelFlags, "List label names", nullptr},
    {"query-metrics", "QueryMetrics", "metrics", "query-metrics {query}", "GET",
     "/orgs/{org}/prometheus/api/v1/query", Observability, kQueryArg, None, false, Object,
     kQueryMetricsFlags, "Evaluate a PromQL instant query", nullptr},
    {"query-range-metrics", "QueryRangeMetrics", "metrics",
     "query-range-metrics {query} {start} {end} {step}", "GET",
     "/orgs/{org}/prometheus/api/v1/query_range", Observability, kRangeArgs, None, false, Object,
     {}, "Evaluate a PromQL range query", nullptr},
    {"series-metrics", "SeriesMetrics", "metrics", "series-metrics {match[]}", "GET",
     "/orgs/{org}/prometheus/api/v1/series", Observability, kMatchArg, None, false, Object,
     kSeriesFlags, "List series matching a selector", nullptr},
    // repositories
    {"list-repositories", "ListRepositories", "repositories", "list-repositories", "GET",
     "/registry", Api, {}, None, false, Any, {},
     "List repositories", &text::kListRepositories},
    {"list-tags", "ListTags", "repositories tags", "list-tags {region} {repository}", "GET",
     "/registry/{region}/{repository}", Api, {}, None, false, Object, {},
     "List tags for a repository", &text::kListTags},
    {"delete-tags", "DeleteTags", "repositories tags", "delete-tags {region} {repository} {tag}",
     "DELETE", "/registry/{region}/{repository}/{tag}", Api, {}, None, false, Any, {},
     "Delete tag", &text::kDeleteTags},
    {"describe-tags", "DescribeTags", "repositories tags",
     "describe-tags {region} {repository} {tag}", "GET", "/registry/{region}/{repository}/{tag}",
     Api, {}, None, false, Object, {},
     "Get tag details", &text::kDescribeTags},
    // roadmap
    {"list-roadmap", "ListRoadmap", "roadmap", "list-roadmap", "GET", "/roadmap",
     Api, {}, None, false, Any, {},
     "List roadmap items.", &text::kListRoadmap},
    {"suggest-roadmap", "SuggestRoadmap", "roadmap", "suggest-roadmap", "POST", "/roadmap",
     Api, {}, Json, false, Object, kSuggestFlags,
     "Suggest a new roadmap item.", &text::kSuggestRoadmap},
    {"unvote-roadmap", "UnvoteRoadmap", "roadmap", "unvote-roadmap {item-id}", "DELETE",
     "/roadmap/{item_id}/vote", Api, {}, None, false, Object, {},
     "Remove your vote from a roadmap item.", nullptr},
    {"vote-roadmap", "VoteRoadmap", "roadmap", "vote-roadmap {item-id}", "PUT",
     "/roadmap/{item_id}/vote", Api, {}, Json, true, Object, kVoteFlags,
     "Vote on a roadmap item.", &text::kVoteRoadmap},
    // tickets: most keys say "-ticket", so only "list" loses its suffix
    {"create-ticket", "CreateTicket", "tickets", "create-ticket", "POST", "/tickets",
     Api, {}, Multipart, false, Object, kCreateTicketFlags,
     "Create a new support ticket.", &text::kCreateTicket},
    {"list-tickets", "ListTickets", "tickets", "list-tickets", "GET", "/tickets",
     Api, {}, None, false, Any, {},
     "List tickets for the current organization.", &text::kListTickets},
    {"close-ticket", "CloseTicket", "tickets", "close-ticket {ticket-id}", "DELETE",
     "/tickets/{ticket_id}", Api, {}, None, false, Object, {},
     "Close a ticket (soft close).", &text::kCloseTicket},
    {"describe-ticket", "DescribeTicket", "tickets", "describe-ticket {ticket-id}", "GET",
     "/tickets/{ticket_id}", Api, {}, None, false, Object, {},
     "Get a ticket and its messages.", nullptr},
    {"get-ticket-attachment", "GetTicketAttachment", "tickets",
     "get-ticket-attachment {ticket-id} {attachment-id}", "GET",
     "/tickets/{ticket_id}/attachments/{attachment_id}", Api, {}, None, false, Raw, {},
     "Download a ticket attachment.", nullptr},
    {"reply-ticket", "ReplyTicket", "tickets", "reply-ticket {ticket-id}", "POST",
     "/tickets/{ticket_id}/messages", Api, {}, Multipart, false, Object, kReplyTicketFlags,
     "Append a customer reply to a ticket.", &text::kReplyTicket},
    {"grant-access-ticket", "GrantAccessTicket", "tickets", "grant-access-ticket {ticket-id}",
     "PUT", "/tickets/{ticket_id}/support-access", Api, {}, None, false, Object, {},
     "Grant Norvane support access for a ticket.", &text::kGrantAccessTicket},
    // tokens
    {"create-tokens", "CreateTokens", "tokens", "create-tokens", "POST", "/tokens",
     Api, {}, Json, false, Object, kTokenFlags,
     "Create a new access token.", &text::kCreateTokens},
    {"list-tokens", "ListTokens", "tokens", "list-tokens", "GET", "/tokens",
     Api, {}, None, false, Any, {},
     "List access tokens in organization.", &text::kListTokens},
    {"delete-tokens", "DeleteTokens", "tokens", "delete-tokens {token-id}", "DELETE",
     "/tokens/{token_id}", Api, {}, None, false, Any, {},
     "Permanently delete access token.", &text::kDeleteTokens},
    {"describe-tokens", "DescribeTokens", "tokens", "describe-tokens {token-id}", "GET",
     "/tokens/{token_id}", Api, {}, None, false, Object, {},
     "Get access token information.", &text::kDescribeTokens},
    {"update-tokens", "UpdateTokens", "tokens", "update-tokens {token-id}", "PUT",
     "/tokens/{token_id}", Api, {}, Json, true, Object, kTokenFlags,
     "Update access token information.", &text::kUpdateTokens},
    {"regenerate-tokens", "RegenerateTokens", "tokens", "regenerate-tokens {token-id}", "PUT",
     "/tokens/{token_id}/secret", Api, {}, None, false, Object, {},
     "Regenerate access token secret key.", &text::kRegenerateTokens},
    // users
    {"create-users", "CreateUsers", "users", "create-users", "POST", "/users",
     Api, {}, Json, false, Object, kCreateUserFlags,
     "Create a new user.", &text::kCreateUsers},
    {"list-users", "ListUsers", "users", "list-users", "GET", "/users",
     Api, {}, None, false, Any, {},
     "List users in organization.", &text::kListUsers},
    {"organizations-users", "OrganizationsUsers", "users", "organizations-users {email}", "GET",
     "/users/organizations/{email}", Api, {}, None, false, Any, {},
     "organizations-users", &text::kOrganizationsUsers},
    {"delete-users", "DeleteUsers", "users", "delete-users {user-id}", "DELETE",
     "/users/{user_id}", Api, {}, None, false, Object, {},
     "Delete user by id.", &text::kDeleteUsers},
    {"describe-users", "DescribeUsers", "users", "describe-users {user-id}", "GET",
     "/users/{user_id}", Api, {}, None, false, Object, {},
     "Get user profile information by id.", &text::kDescribeUsers},
    {"update-users", "UpdateUsers", "users", "update-users {user-id}", "PUT", "/users/{user_id}",
     Api, {}, Json, true, Object, kUpdateUserFlags,
     "Update user profile information.", &text::kUpdateUsers},
}};

// ---- Where positional arguments complete from --------------------------------
// group, placeholder, list operation, items, id member, label member, match, reason.

constexpr std::string_view kFreeText = "free text the user writes";
// The `reason` of the metrics arguments start, end and step. The start and end of query-logs are
// flags and not positional arguments, so they have no row.
constexpr std::string_view kTimeText = "a time or duration the user chooses";
// A row fills either `list` or `reason`, not both. "repository" comes from list-repositories with
// `match` "region": if the region given before it is r1, just the records whose region is r1
// qualify. "tag" needs no match, because list-tags takes the earlier region and repository as its
// own arguments. "attachment-id" comes from describe-ticket, through each message to its
// attachments. The label rows have an empty `id` because `data` holds the values themselves. A new
// placeholder needs a row here, and the compiler doesn't ask for one.
constexpr std::array<ArgSource, 25> kArgSources = {{
    {"billing", "paymentmethodid", "list-payment-methods-billing", "", "id", "brand", "", ""},
    {"clusters", "cluster-id", "list-clusters", "", "id", "name", "", ""},
    {"clusters fleets", "cluster-id", "list-clusters", "", "id", "name", "", ""},
    {"clusters fleets", "fleet-name", "list-fleets", "", "id", "scalingProfile", "", ""},
    {"invites", "code", "list-invites", "", "code", "email", "", ""},
    {"invites", "email", "list-invites", "", "email", "role", "", ""},
    {"logs filters", "filter-id", "list-logs-filters", "", "id", "description", "", ""},
    {"logs", "name", "labels-logs", "data", "", "", "", ""},
    {"logs", "query", "", "", "", "", "", kFreeText},
    {"metrics filters", "filter-id", "list-metrics-filters", "", "id", "description", "", ""},
    {"metrics", "name", "labels-metrics", "data", "", "", "", ""},
    {"metrics", "query", "", "", "", "", "", kFreeText},
    {"metrics", "start", "", "", "", "", "", kTimeText},
    {"metrics", "end", "", "", "", "", "", kTimeText},
    {"metrics", "step", "", "", "", "", "", kTimeText},
    {"metrics", "match[]", "", "", "", "", "", kFreeText},
    {"repositories tags", "region", "list-repositories", "", "region", "host", "", ""},
    {"repositories tags", "repository", "list-repositories", "", "name", "host", "region", ""},
    {"repositories tags", "tag", "list-tags", "tags", "name", "pushed_at", "", ""},
    {"roadmap", "item-id", "list-roadmap", "", "id", "title", "", ""},
    {"tickets", "ticket-id", "list-tickets", "", "id", "subject", "", ""},
    {"tickets", "attachment-id", "describe-ticket", "messages.attachments", "id", "filename", "", ""},
    {"tokens", "token-id", "list-tokens", "", "id", "name", "", ""},
    {"users", "email", "list-users", "", "email", "first_name last_name", "", ""},
    {"users", "user-id", "list-users", "", "id", "email", "", ""},
}};

// Operation indices ordered by key, computed by the compiler, so FindOperation
// is a binary search and a duplicate key fails the build.
constexpr std::array<uint8_t, kOperations.size()> SortedByKey() {
  std::array<uint8_t, kOperations.size()> order{};
  // Starts from the identity, 0 to 74, so the sort just permutes valid indices. One byte is enough
  // for up to 256 operations; beyond that the cast would wrap and entries would point at other
  // rows, so the element type would have to grow with the table.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint8_t>(i);
  // Compares the keys behind the indices, so kOperations itself keeps its catalogue order.
  // FindOperation has to search with this same ordering, the character order of string_view. The
  // result begins 58, 0, 9, which are close-ticket, contact-billing and create-clusters.
  std::sort(order.begin(), order.end(),
            [](uint8_t a, uint8_t b) { return kOperations[a].key < kOperations[b].key; });
  return order;
}
// Declaring it constexpr forces the sort to run during compilation, which leaves a table of 75
// bytes and no work at start-up.
constexpr std::array<uint8_t, kOperations.size()> kByKey = SortedByKey();

// Equal keys end up next to each other once sorted, so comparing neighbours is enough: 74
// comparisons instead of one for each pair. It has to go through kByKey, because in catalogue
// order two equal keys could lie far apart.
constexpr bool KeysUnique() {
  for (std::size_t i = 1; i < kByKey.size(); ++i) {
    if (kOperations[kByKey[i - 1]].key == kOperations[kByKey[i]].key) return false;
  }
  return true;
}
// A lookup by key can return just one row, so with two equal keys FindOperation would never reach
// the other one.
static_assert(KeysUnique(), "operation keys must be unique");

// The predicate is a plain function pointer, so the lambdas below can be passed because they
// capture nothing. Being constexpr, the count can be used inside static_assert.
constexpr std::size_t CountWhere(bool (*pred)(const Operation&)) {
  std::size_t n = 0;
  for (const Operation& op : kOperations) n += pred(op) ? 1 : 0;
  return n;
}
// These totals are kept by hand as a cross-check on the rows: a mistyped body kind or base changes
// a total and stops the build. When an operation with a body or on the observability server is
// added or removed, change them along with the array size. The 20 JSON and 2 multipart bodies
// leave 53 of the 75 operations with none.
static_assert(CountWhere([](const Operation& op) { return op.body == Json; }) == 20);
// The two are create-ticket and reply-ticket.
static_assert(CountWhere([](const Operation& op) { return op.body == Multipart; }) == 2);
// Logs has 10 of these and metrics 12, counting their filters and settings. Their paths all begin
// with /orgs/{org}, while no path on the Api base contains {org}.
static_assert(CountWhere([](const Operation& op) { return op.base == Observability; }) == 22);

}  // namespace

// The array converts to a span without being copied. Its storage is static, so the span and
// pointers to its entries stay valid for the whole run; the same holds for ArgSources and
// Operations.
std::span<const Group> Groups() { return kGroups; }

std::span<const ArgSource> ArgSources() { return kArgSources; }

// Both parts have to match exactly, and `group` is the full path: "clusters fleets" finds
// "fleet-name", while "fleets" finds nothing. The group decides between equal placeholders, so
// "email" leads to list-invites under "invites" and to list-users under "users".
const ArgSource* FindArgSource(std::string_view group, std::string_view placeholder) {
  // The loop variable has to stay a reference, because its address is returned; the address of a
  // copy would dangle as soon as the loop moved on.
  for (const ArgSource& s : ArgSources())
    if (s.group == group && s.placeholder == placeholder) return &s;
  return nullptr;
}

// The names are views into op.usage and not copies. For catalogue entries that text is a string
// literal, so they outlast both the vector and `op`; for an Operation built elsewhere, its usage
// text has to outlive the result.
std::vector<std::string_view> Placeholders(const Operation& op) {
  std::vector<std::string_view> out;
  std::string_view rest = op.usage;
  // For "vote-roadmap {item-id}" the braces are at 13 and 21, so the name is the 7 characters from
  // position 14. Cutting 22 characters leaves an empty rest, the next find gives npos and the loop
  // ends. A usage string without braces yields an empty vector.
  for (size_t open = rest.find('{'); open != std::string_view::npos; open = rest.find('{')) {
    // The search starts at the opening brace, so `close` is greater than `open` and the length
    // computed below can't wrap around.
    size_t close = rest.find('}', open);
    // An opening brace without a closing one ends the scan and keeps the names found so far.
    // ArgCount counts opening braces, so the two agree as long as each brace in the usage string
    // is closed.
    if (close == std::string_view::npos) break;
    // Takes the text between the braces unchanged, so "{match[]}" gives "match[]", the spelling
    // FindArgSource compares with.
    out.push_back(rest.substr(open + 1, close - open - 1));
    // Drops everything up to and including the closing brace. Both positions refer to the
    // shortened view, so they have to be found again on each round, and the view shrinks each
    // time, which ends the loop.
    rest.remove_prefix(close + 1);
  }
  return out;
}
// Gives catalogue order and not the key order of kByKey, so a listing built from it follows the
// sections of the table.
std::span<const Operation> Operations() { return kOperations; }

// Searches kByKey and goes through the index to the row, which takes about seven comparisons for
// 75 operations. It expects the full key, such as "list-clusters", and not the shortened word that
// ShortUsage produces.
const Operation* FindOperation(std::string_view key) {
  // The comparator takes an index on the left and the wanted key on the right, the argument order
  // lower_bound uses. The result is the first entry whose key isn't less than `key`, which needn't
  // be a match.
  const auto* it = std::lower_bound(kByKey.begin(), kByKey.end(), key,
                                    [](uint8_t i, std::string_view k) { return kOperations[i].key < k; });
  // The end test has to come first, because a key sorting after "vote-roadmap" gives the end
  // iterator, which must not be dereferenced. The second test rejects near misses: "list-cluster"
  // lands on "list-clusters" and gives nullptr.
  if (it == kByKey.end() || kOperations[*it].key != key) return nullptr;
  return &kOperations[*it];
}

// Compares the whole path, so "filters" alone finds nothing while "metrics filters" does. The root
// has no entry, so "" gives nullptr as well. With 17 groups a plain scan is enough and the table
// needs no particular order for it.
const Group* FindGroup(std::string_view group_path) {
  // Iterates by reference so that the returned address points into kGroups and not at a local
  // copy.
  for (const Group& g : kGroups) {
    if (g.path == group_path) return &g;
  }
  return nullptr;
}

// The root and an unknown path both give an empty view, so a caller that has to tell them apart
// should use FindGroup.
std::string_view GroupSuffix(std::string_view group_path) {
  const Group* g = FindGroup(group_path);
  return g != nullptr ? g->suffix : std::string_view{};
}

// "describe-clusters {cluster-id}" has "-clusters" at position 8; erasing its 9 characters gives
// "describe {cluster-id}". The arguments stay in place, as the key comes first in the string. In
// the group tickets, "list-tickets" becomes "list", while "close-ticket {ticket-id}" doesn't
// contain "-tickets" and is returned unchanged.
std::string ShortUsage(const Operation& op) {
  // Works on an owned copy, because op.usage is a view of constant text that can't be edited.
  std::string usage(op.usage);
  std::string_view suffix = GroupSuffix(op.group);
  // Operations below the root, such as feedback, leave here with their usage string whole.
  if (suffix.empty()) return usage;
  // The npos test is needed because erase throws std::out_of_range for a position past the end,
  // and keys such as "get-join-information" don't contain their group's suffix. Erasing once
  // leaves later occurrences alone.
  if (std::size_t at = usage.find(suffix); at != std::string::npos) usage.erase(at, suffix.size());
  return usage;
}

}  // namespace nv::api
