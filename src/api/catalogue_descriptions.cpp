// Long descriptions of the operations (Markdown), shown by "help <command>".
// Logs and metrics commands and a few ticket and roadmap reads have none.
#include <string_view>

namespace nv::api::text {

// ---- billing ---------------------------------------------------------------

extern constexpr std::string_view kContactBilling = R"md(Returns the organization's billing contact: the legal entity or person invoices are issued to, the billing email and phone number, the postal address and the tax ID.

Only administrators of the organization may call this operation. See [Billing contact](https://docs.norvane.cloud/billing/contact).

```sh
norvane billing contact -o yaml
```)md";

// The md tag in the raw string delimiter is needed here: the example contains )" after the merge
// expression, and a plain R"( literal would end right there. Keep the tag when editing, and never
// put )md" inside a text. The pipeline reads the contact as YAML, merge overlays the new phone on
// the whole document, and -f - feeds the result back. Name, email, address and tax ID therefore
// travel along unchanged; a document holding only the phone would clear them.
extern constexpr std::string_view kUpdateContact = R"md(Replaces the organization's billing contact and address. Only administrators of the organization may call this operation.

This is a full replace: fields missing from the request are cleared, so the whole desired contact must come from a document given with `-f <file>` or `-f -` (standard input); flags only override top-level fields of that document. Read the current contact, change it and send it back:

```sh
norvane billing contact -o yaml -q "merge(@, {phone: '+49 30 1234567'})" | norvane billing update-contact -f -
```

See [Billing contact](https://docs.norvane.cloud/billing/contact).)md";

// A constexpr variable at namespace scope has internal linkage unless it is declared extern. No
// header that declares these names is included here, so the keyword on each definition is what
// lets other source files link to it. Dropping it, or renaming a constant on this side alone,
// shows up as an unresolved symbol at link time rather than as a compile error in this file.
extern constexpr std::string_view kCreditsBilling = R"md(Lists the promotional credits applied to the organization, with their remaining amount and expiry.

Only administrators of the organization may call this operation. See [Credits](https://docs.norvane.cloud/billing/credits).)md";

// Each view points at a string literal with static storage, so it stays valid for the whole run,
// needs no allocation and has no owner to free it. Copying a view copies only a pointer and a
// length.
extern constexpr std::string_view kRedeemBilling = R"md(Redeems a promotional code and applies its credits to the organization. Only administrators of the organization may call this operation.

```sh
norvane billing redeem --code WELCOME2025
```

See [Credits](https://docs.norvane.cloud/billing/credits).)md";

// The text starts directly after the opening parenthesis and stops directly before the closing
// one, so it has neither a leading nor a trailing newline. Code that prints it has to end the last
// line itself.
extern constexpr std::string_view kListInvoicesBilling = R"md(Lists the invoices issued to the organization, newest first, with their amount, status and a download link.

Only administrators of the organization may call this operation. See [Invoices](https://docs.norvane.cloud/billing/invoices).)md";

// The pointer to the web console matters because the billing texts cover listing, removing and
// choosing a default method, but no command that adds one.
extern constexpr std::string_view kListPaymentMethodsBilling = R"md(Lists the payment methods stored for the organization and marks the default one.

Only administrators of the organization may call this operation. Payment methods are added in the web console; see [Payment methods](https://docs.norvane.cloud/billing/payment-methods).)md";

// The limit applies to a method that is both the default and the only one left. The sentence
// states a rule that is enforced elsewhere, so it has to be changed together with that rule.
extern constexpr std::string_view kDeletePaymentMethodBilling = R"md(Removes a stored payment method. The default payment method cannot be removed while it is the only one.

Only administrators of the organization may call this operation. See [Payment methods](https://docs.norvane.cloud/billing/payment-methods).

```sh
norvane billing delete-payment-method pm_1234
```)md";

// Takes the same kind of id as the removal command above, as the pm_1234 in both examples shows.
// Only future invoices are affected, so the wording should not suggest that earlier ones are
// charged again.
extern constexpr std::string_view kSetDefaultPaymentMethodBilling = R"md(Makes a stored payment method the one that future invoices are charged to.

Only administrators of the organization may call this operation. See [Payment methods](https://docs.norvane.cloud/billing/payment-methods).

```sh
norvane billing set-default-payment-method pm_1234
```)md";

// The prose names the periods as hour, day and month, while the example shows how a value is
// spelled on the command line: daily, not day. Readers copy the example, so it must stay a value
// the flag accepts.
extern constexpr std::string_view kUsageBilling = R"md(Returns the organization's usage and its cost, aggregated by hour, day or month as chosen with `--granularity`.

Only administrators of the organization may call this operation. See [Usage and pricing](https://docs.norvane.cloud/billing/usage).

```sh
norvane billing usage --granularity daily -o table
```)md";

// ---- clusters --------------------------------------------------------------

extern constexpr std::string_view kCreateClusters = R"md(Creates a managed Kubernetes control plane. All users of the organization may call this operation.

Describe the cluster in a YAML or JSON document given with `-f`. Nested blocks such as `networking` can only come from the document; flags set top-level fields and override the document's values:

```yaml
name: production
region: eu-central
tier: pro
release_channel: stable
networking:
  pod_cidr: 10.0.0.0/16
```

See [Creating a cluster](https://docs.norvane.cloud/clusters/create).)md";

// The sentence on who may call an operation is plain text; nothing in this file checks it. When
// the permission of an operation changes, the wording here has to be changed by hand, or the help
// will promise access that is refused or hide access that exists.
extern constexpr std::string_view kListClusters = R"md(Lists the organization's clusters with their region, tier, version and status.

All users of the organization may call this operation. See [Clusters](https://docs.norvane.cloud/clusters).

```sh
norvane clusters list -o table
```)md";

// Deletion takes the fleets and nodes with it, which is why the warning stands in the first
// paragraph, ahead of the example. Keep it there, since readers may copy the command without
// reading further.
extern constexpr std::string_view kDeleteClusters = R"md(Permanently deletes a cluster with its control plane, fleets and nodes. This cannot be undone.

All users of the organization may call this operation. See [Deleting a cluster](https://docs.norvane.cloud/clusters/delete).

```sh
norvane clusters delete 8f14e45f-ceea-467f-a0e6-1d2b3c4d5e6f
```)md";

// Line breaks and indentation inside a raw string are part of the text. The blank lines separate
// Markdown paragraphs and the fences must start their own lines, so re-wrapping or indenting these
// literals to match the code around them would change what the user sees.
extern constexpr std::string_view kDescribeClusters = R"md(Returns one cluster: its settings, Kubernetes version, endpoint and status.

All users of the organization may call this operation. See [Clusters](https://docs.norvane.cloud/clusters).

```sh
norvane clusters describe 8f14e45f-ceea-467f-a0e6-1d2b3c4d5e6f -o yaml
```)md";

// Omitted fields fall back to defaults here, whereas the contact, token and user updates clear
// them; keep that difference when copying wording between the texts. CLUSTER_ID occurs twice in
// the pipeline and must name the same cluster both times, otherwise the settings of one cluster
// would be written over another. The single quotes around pro sit inside the shell's double
// quotes, so they reach the query intact and mark a string.
extern constexpr std::string_view kUpdateClusters = R"md(Replaces a cluster's settings. All users of the organization may call this operation.

This is a full replace: fields missing from the request fall back to their defaults, so the whole desired cluster must come from a document given with `-f <file>` or `-f -`; flags such as `--tier` only override top-level fields of that document. Read, change and write back in one pipeline:

```sh
norvane clusters describe CLUSTER_ID -o yaml -q "merge(@, {tier: 'pro'})" | norvane clusters update CLUSTER_ID -f -
```

See [Updating a cluster](https://docs.norvane.cloud/clusters/update).)md";

// Raw strings keep the two spaces before enabled, and YAML depends on them: without the
// indentation, enabled would become a top-level key instead of part of the provider block. The id
// workers chosen here is the one the later fleet examples pass on the command line.
extern constexpr std::string_view kCreateFleets = R"md(Creates a fleet in a cluster: a set of nodes from one or more cloud infrastructure providers that the autoscaler manages. All users of the organization may call this operation.

Provider blocks (`hetzner`, `aws`, `gcp`, `azure`) can only come from the document given with `-f`; flags set top-level fields only:

```yaml
id: workers
scalingProfile: conservative
hetzner:
  enabled: true
```

See [Fleets](https://docs.norvane.cloud/clusters/fleets).)md";

// Fleets are addressed through their cluster, so the cluster id is the first argument of the fleet
// commands shown. Listing needs nothing more, while the commands for a single fleet add its id as
// a second argument.
extern constexpr std::string_view kListFleets = R"md(Lists the fleets of a cluster with their providers and scaling profile.

All users of the organization may call this operation. See [Fleets](https://docs.norvane.cloud/clusters/fleets).

```sh
norvane clusters fleets list CLUSTER_ID -o table
```)md";

// The order of arguments is cluster first, then fleet. A fleet id such as workers is picked by the
// user at creation, so it is the cluster id that says which fleet is meant.
extern constexpr std::string_view kDeleteFleets = R"md(Permanently deletes a fleet. Its nodes are drained and removed from the cluster.

All users of the organization may call this operation. See [Fleets](https://docs.norvane.cloud/clusters/fleets).

```sh
norvane clusters fleets delete CLUSTER_ID workers
```)md";

// Its YAML output is the input of the update pipeline in the next text, so the two examples use
// the same arguments in the same order.
extern constexpr std::string_view kDescribeFleets = R"md(Returns one fleet of a cluster with its provider settings and scaling profile.

All users of the organization may call this operation. See [Fleets](https://docs.norvane.cloud/clusters/fleets).

```sh
norvane clusters fleets describe CLUSTER_ID workers -o yaml
```)md";

// As an example of the reset, take a fleet with an aggressive profile and one provider block.
// Sending only the id returns the profile to conservative and resets the provider block too. The
// pipeline avoids this: describe emits the full fleet, merge changes scalingProfile alone, and
// update receives everything else as it was. Both halves must name the same cluster and fleet.
extern constexpr std::string_view kUpdateFleets = R"md(Replaces a fleet's configuration. All users of the organization may call this operation.

This is a full replace: blocks and fields missing from the request are reset (a missing `scalingProfile` returns to `conservative`), so the whole desired fleet must come from a document given with `-f <file>` or `-f -`. Read, change and write back in one pipeline:

```sh
norvane clusters fleets describe CLUSTER_ID workers -o yaml -q "merge(@, {scalingProfile: 'aggressive'})" | norvane clusters fleets update CLUSTER_ID workers -f -
```

See [Fleets](https://docs.norvane.cloud/clusters/fleets).)md";

// The join token is short-lived, so the answer is meant to be used soon rather than stored. The
// text names the higher-level command first in mind for most readers; if that command is renamed,
// this reference must follow, as nothing ties the two together at compile time.
extern constexpr std::string_view kGetJoinInformation = R"md(Returns what a self-managed node needs to join the cluster: the API endpoint, the CA certificate and a short-lived join token.

All users of the organization may call this operation. Most people use `clusters add-self-managed-node`, which calls it for them; see [Self-managed nodes](https://docs.norvane.cloud/clusters/self-managed-nodes).)md";

// ---- feedback --------------------------------------------------------------

extern constexpr std::string_view kFeedback = R"md(Sends feedback about the service or this tool to the Norvane team. All users of the organization may call this operation.

```sh
norvane feedback --sentiment positive --message "Fleet autoscaling just works." --source cli
```

See [Feedback](https://docs.norvane.cloud/feedback).)md";

// ---- invites ---------------------------------------------------------------

extern constexpr std::string_view kCreateInvites = R"md(Invites a person to the organization by email with the role they receive when they accept.

Only administrators of the organization may call this operation. See [Inviting users](https://docs.norvane.cloud/organization/invites).

```sh
norvane invites create --email jane@example.com --role User
```)md";

// Only open invites are listed, so an invite that has been accepted or withdrawn should not be
// expected in the result.
extern constexpr std::string_view kListInvites = R"md(Lists the organization's open invites with their email and role.

Only administrators of the organization may call this operation. See [Inviting users](https://docs.norvane.cloud/organization/invites).)md";

// Looks an invite up by its code, while withdrawing one goes by email address. The usual line
// about administrators is absent because the reader is the invited person, who may not have an
// account yet.
extern constexpr std::string_view kDescribeInvites = R"md(Returns the invite with the given code: the organization, the invited email and the role.

The invited person uses it to check an invite before accepting it. See [Inviting users](https://docs.norvane.cloud/organization/invites).)md";

// The argument is the email address, not the invite code. Once withdrawn, the code can no longer
// be redeemed to create a user account.
extern constexpr std::string_view kDeleteInvites = R"md(Withdraws the open invite sent to an email address; its code stops working.

Only administrators of the organization may call this operation. See [Inviting users](https://docs.norvane.cloud/organization/invites).

```sh
norvane invites delete jane@example.com
```)md";

// ---- organization ----------------------------------------------------------

extern constexpr std::string_view kDescribeOrganization = R"md(Returns the organization you are signed in to: its id, name and account status.

All users of the organization may call this operation. See [Organizations](https://docs.norvane.cloud/organization).

```sh
norvane organization describe -o yaml
```)md";

// ---- registry --------------------------------------------------------------

extern constexpr std::string_view kListRepositories = R"md(Lists the organization's repositories in Norvane Container Registry in every region.

All users of the organization may call this operation. See [Container Registry](https://docs.norvane.cloud/registry).)md";

// The repository is given as two arguments, region and then name, as in eu my-app. The region is
// needed because repositories exist in several regions.
extern constexpr std::string_view kListTags = R"md(Lists the tags of a repository with their digest, size and push time.

All users of the organization may call this operation. See [Container Registry](https://docs.norvane.cloud/registry/tags).

```sh
norvane repositories tags list eu my-app
```)md";

// Adds the tag as a third argument after region and repository. If v1.2.0 and latest refer to the
// same image, deleting v1.2.0 leaves the image in place, and deleting latest afterwards removes
// it. Deleting the sole tag of an image thus removes the image as well.
extern constexpr std::string_view kDeleteTags = R"md(Deletes a tag from a repository. The image is removed once no other tag refers to it.

All users of the organization may call this operation. See [Container Registry](https://docs.norvane.cloud/registry/tags).

```sh
norvane repositories tags delete eu my-app v1.2.0
```)md";

extern constexpr std::string_view kDescribeTags = R"md(Returns one tag of a repository: its digest, size, platforms and push time.

All users of the organization may call this operation. See [Container Registry](https://docs.norvane.cloud/registry/tags).)md";

// ---- roadmap ---------------------------------------------------------------

extern constexpr std::string_view kListRoadmap = R"md(Lists the items of the public roadmap with their status and your vote.

All users of the organization may call this operation. See [Roadmap](https://docs.norvane.cloud/roadmap).)md";

// The suggestion is reviewed first, so a successful call does not mean that the item shows up in
// the roadmap list at once.
extern constexpr std::string_view kSuggestRoadmap = R"md(Suggests a new roadmap item. Suggestions are reviewed before they appear on the roadmap.

All users of the organization may call this operation. See [Roadmap](https://docs.norvane.cloud/roadmap).

```sh
norvane roadmap suggest --text "Let fleets scale to zero outside office hours."
```)md";

// Because the vote is replaced, votes do not add up: sending value: 1 twice leaves a single vote
// of 1. The echo in the example produces a complete one-line YAML document, and -f - reads it from
// standard input, which spares the user a temporary file.
extern constexpr std::string_view kVoteRoadmap = R"md(Votes on a roadmap item, replacing any earlier vote of yours. All users of the organization may call this operation.

The vote replaces the whole resource, so it must come from a document given with `-f <file>` or `-f -`, not from `--value` alone:

```sh
echo 'value: 1' | norvane roadmap vote ITEM_ID -f -
```

See [Roadmap](https://docs.norvane.cloud/roadmap).)md";

// ---- tickets ---------------------------------------------------------------

extern constexpr std::string_view kCreateTicket = R"md(Opens a support ticket. The first message is the description; attach files with `--attachments`. All users of the organization may call this operation.

```sh
norvane tickets create-ticket --category cluster --body "Nodes stay NotReady after the upgrade." --attachments kubelet.log
```

See [Support](https://docs.norvane.cloud/support/tickets).)md";

extern constexpr std::string_view kListTickets = R"md(Lists the organization's support tickets with their status and last activity.

All users of the organization may call this operation. See [Support](https://docs.norvane.cloud/support/tickets).)md";

// Closing is also what ends support access, since the text on granting access says it cannot be
// revoked. The two descriptions state the same rule from both sides and have to be changed
// together.
extern constexpr std::string_view kCloseTicket = R"md(Closes a support ticket. A closed ticket keeps its history; support access granted for it ends.

All users of the organization may call this operation. See [Support](https://docs.norvane.cloud/support/tickets).

```sh
norvane tickets close-ticket TICKET_ID
```)md";

// Uses the same body and attachments flags as opening a ticket, but needs the ticket id first,
// because the message is added to an existing conversation.
extern constexpr std::string_view kReplyTicket = R"md(Adds your reply to a support ticket, optionally with files given with `--attachments`.

All users of the organization may call this operation. See [Support](https://docs.norvane.cloud/support/tickets).

```sh
norvane tickets reply-ticket TICKET_ID --body "Logs attached." --attachments describe-node.txt
```)md";

// The warning that access cannot be revoked belongs before the call, as closing the ticket is the
// only way to end it that the text offers.
extern constexpr std::string_view kGrantAccessTicket = R"md(Grants Norvane support staff access to the organization's resources while the ticket is open. The access cannot be revoked; it ends when the ticket is closed.

All users of the organization may call this operation. See [Support access](https://docs.norvane.cloud/support/access).)md";

// ---- tokens ----------------------------------------------------------------

extern constexpr std::string_view kCreateTokens = R"md(Creates an access token for automation. The secret is shown only in this answer, so store it right away.

Only administrators of the organization may call this operation. See [Access tokens](https://docs.norvane.cloud/access/tokens).

```sh
norvane tokens create --name ci-deploy --role User
```)md";

// Must agree with the creation and regeneration texts, which say that a secret appears only in
// their own answers. A lost secret cannot be looked up here; a new one has to be issued.
extern constexpr std::string_view kListTokens = R"md(Lists the organization's access tokens with their name and role; secrets are never shown.

Only administrators of the organization may call this operation. See [Access tokens](https://docs.norvane.cloud/access/tokens).)md";

// Deletion ends the token itself, while regenerating replaces only its secret and keeps the token.
// Anyone who just wants to change the secret should be led to the latter.
extern constexpr std::string_view kDeleteTokens = R"md(Permanently deletes an access token; requests signed with it fail from then on.

Only administrators of the organization may call this operation. See [Access tokens](https://docs.norvane.cloud/access/tokens).

```sh
norvane tokens delete TOKEN_ID
```)md";

extern constexpr std::string_view kDescribeTokens = R"md(Returns one access token: its name, role and creation time. The secret is never shown.

Only administrators of the organization may call this operation. See [Access tokens](https://docs.norvane.cloud/access/tokens).)md";

// With a token named ci-deploy and role User, describe yields both fields, merge changes the name
// to ci-deploy-eu and update receives the role unchanged. Sending the new name alone would clear
// the role. The secret is not part of what describe returns, and changing it is left to
// regeneration.
extern constexpr std::string_view kUpdateTokens = R"md(Replaces an access token's name and role. Only administrators of the organization may call this operation.

This is a full replace: fields missing from the request are cleared, so the whole desired token must come from a document given with `-f <file>` or `-f -`. Read, change and write back in one pipeline:

```sh
norvane tokens describe TOKEN_ID -o yaml -q "merge(@, {name: 'ci-deploy-eu'})" | norvane tokens update TOKEN_ID -f -
```

See [Access tokens](https://docs.norvane.cloud/access/tokens).)md";

// The old secret fails immediately, with no period in which both work, so automation using the
// token breaks until it is given the new one. That is why the text says at once and repeats that
// the secret is shown a single time.
extern constexpr std::string_view kRegenerateTokens = R"md(Issues a new secret for an access token; the old secret stops working at once. The new secret is shown only in this answer.

Only administrators of the organization may call this operation. See [Rotating tokens](https://docs.norvane.cloud/access/tokens#rotation).)md";

// ---- users -----------------------------------------------------------------

extern constexpr std::string_view kCreateUsers = R"md(Creates a user account by redeeming an invite. The invite code authorises the call, so the invited person runs it before having an account.

```sh
norvane users create --code INVITE_CODE --email jane@example.com --first-name Jane --last-name Doe --password "$PASSWORD"
```

See [Users](https://docs.norvane.cloud/access/users).)md";

extern constexpr std::string_view kListUsers = R"md(Lists the users of the organization with their role and status.

All users of the organization may call this operation. See [Users](https://docs.norvane.cloud/access/users).)md";

// Identifies the user by email address, unlike the update example, which takes a user id.
extern constexpr std::string_view kOrganizationsUsers = R"md(Lists the organizations that the user with the given email address belongs to.

All users of the organization may call this operation. See [Users](https://docs.norvane.cloud/access/users).

```sh
norvane users organizations jane@example.com
```)md";

// Removal also cuts off the user's access tokens, so scripts running on them stop as well. Keep
// that sentence: the effect reaches beyond the person's own sign-in.
extern constexpr std::string_view kDeleteUsers = R"md(Removes a user from the organization. Their access tokens and sessions stop working.

Only administrators of the organization may call this operation. See [Users](https://docs.norvane.cloud/access/users).)md";

extern constexpr std::string_view kDescribeUsers = R"md(Returns one user's profile: name, email, role and status.

All users of the organization may call this operation. See [Users](https://docs.norvane.cloud/access/users).)md";

// Role and status are part of the replaced document, so a request holding only the status would
// clear the name and role too. For an active user with role User, merge sets status to inactive
// and passes the role on as it was. USER_ID must be the same in both halves of the pipeline, or
// one person's profile would overwrite another's.
extern constexpr std::string_view kUpdateUsers = R"md(Replaces a user's profile, role and status. Only administrators of the organization may call this operation.

This is a full replace: fields missing from the request are cleared, so the whole desired profile must come from a document given with `-f <file>` or `-f -`. Read, change and write back in one pipeline:

```sh
norvane users describe USER_ID -o yaml -q "merge(@, {status: 'inactive'})" | norvane users update USER_ID -f -
```

See [Users](https://docs.norvane.cloud/access/users).)md";

}  // namespace nv::api::text
