// Support tickets: messages with attachments (multipart forms), support
// access, closing, and the attachments read back byte for byte.
#include "standin/demo/routes.hpp"

namespace nv::standin::demo {

namespace {

using doc::Map;
using doc::Value;

constexpr std::string_view kCategories[] = {"cluster", "billing", "account", "registry",
                                                                 "observability", "other"};

// The files of a form's "attachments" parts, stored; their ids and names for the message.
Value StoreAttachments(Store& s, const Call& call, const std::string& ticket_id) {
  // The returned list goes into the message as its "attachments" member. With no matching part it
  // is an empty list, not an error.
  doc::List out;
  for (const FormPart& part : call.request.parts) {
    // Other form parts are passed over, so they never turn into stored files.
    if (part.name != "attachments") continue;
    std::string id = s.NewSecret("att-", 8);
    // The ticket's id is kept with the file because Attachment compares it before serving. The
    // content type is sent back on download, so a part without one is given a generic binary type
    // here.
    s.attachments[id] = {ticket_id, part.filename,
                         part.content_type.empty() ? "application/octet-stream" : part.content_type, part.content};
    // The message carries only this description; the bytes stay in the store. A 5-byte file is
    // listed with size 5.
    out.push_back(Value(Map{{"id", id}, {"filename", part.filename}, {"size", static_cast<int64_t>(part.content.size())}}));
  }
  return Value(std::move(out));
}

// Reply uses this to accept an empty body. A part counts by its name alone, even when its content
// is empty.
bool HasAttachments(const Call& call) {
  for (const FormPart& part : call.request.parts)
    if (part.name == "attachments") return true;
  return false;
}

// Builds a message from the customer's side: the author is fixed and from_support is false for
// both Create and Reply. The attachments must be stored beforehand, since only their descriptions
// are passed in.
Value Message(Store& s, const std::string& body, Value attachments) {
  return Value(Map{{"id", s.NewSecret("msg-", 8)},
                   {"author", "dana@acme-robotics.example"},
                   {"from_support", false},
                   {"body", body},
                   {"attachments", std::move(attachments)},
                   {"created_at", Store::Now()}});
}

// Everything is validated before the first write, so a refused request leaves neither a ticket nor
// stray attachments.
Answer Create(Store& s, const Call& call) {
  auto payload = PayloadObject(call);
  if (!payload) return payload.error();
  auto body = RequiredString(*payload, "body");
  if (!body) return body.error();
  auto category = OneOf(*payload, "category", kCategories, "other");
  if (!category) return category.error();
  const Value* grant = payload->find("grant_support_access");
  if (grant != nullptr && !grant->is_null() && !grant->is_bool())
    return Error(422, "grant_support_access must be true or false");
  // The number follows the count of stored tickets: with three present the next is TCK-1045.
  // Numbers stay distinct because Close marks a ticket and does not erase it. The id is made
  // before the message, as the attachments are stored under it.
  const std::string id = "TCK-" + std::to_string(1042 + s.tickets.size());
  const std::string now = Store::Now();
  doc::List messages;
  messages.push_back(Message(s, *body, StoreAttachments(s, call, id)));
  s.tickets.push_back(Value(Map{{"id", id},
                                {"category", *category},
                                {"status", "open"},
                                {"grant_support_access", grant != nullptr && grant->as_bool()},
                                {"created_at", now},
                                {"updated_at", now},
                                {"messages", Value(std::move(messages))}}));
  return Json(201, s.tickets.back());
}

// The list shows each ticket without its conversation: the first line of the
// description stands for it.
Answer List(Store& s, const Call&) {
  doc::List out;
  for (const Value& t : s.tickets) {
    // Works on a copy, so erasing the conversation below leaves the stored ticket whole.
    Value summary = t;
    // Refers to the stored ticket's messages, not the copy's, so it stays valid for the count
    // after the erase.
    const doc::List& messages = t.find("messages")->as_list();
    std::string subject = messages.empty() ? "" : Text(messages[0], "body");
    // Without a line break find returns npos, and substr then keeps the whole text.
    subject = subject.substr(0, subject.find('\n'));
    summary.as_map().erase("messages");
    // A subject of 80 bytes is kept; one of 81 becomes its first 77 plus three dots, 80 again.
    summary.as_map().set("subject", subject.size() > 80 ? subject.substr(0, 77) + "..." : subject);
    summary.as_map().set("message_count", static_cast<int64_t>(messages.size()));
    out.push_back(std::move(summary));
  }
  return Json(200, Value(std::move(out)));
}

Answer Describe(Store& s, const Call& call) {
  auto it = FindBy(s.tickets, "id", call.Param("ticket_id"));
  return it == s.tickets.end() ? NotFound("ticket") : Json(200, *it);
}

// A soft close: the history stays, and support access ends with it.
Answer Close(Store& s, const Call& call) {
  auto it = FindBy(s.tickets, "id", call.Param("ticket_id"));
  if (it == s.tickets.end()) return NotFound("ticket");
  // A second close is refused, so closed_at keeps the time of the first.
  if (Text(*it, "status") == "closed") return Error(409, "the ticket is already closed");
  // Read once, so that closed_at and updated_at are equal.
  const std::string now = Store::Now();
  it->as_map().set("status", "closed");
  it->as_map().set("grant_support_access", false);
  it->as_map().set("closed_at", now);
  it->as_map().set("updated_at", now);
  return Json(200, *it);
}

// The ticket is looked up before the payload is read: an unknown or closed ticket answers 404 or
// 409 even when the body is malformed too.
Answer Reply(Store& s, const Call& call) {
  auto it = FindBy(s.tickets, "id", call.Param("ticket_id"));
  if (it == s.tickets.end()) return NotFound("ticket");
  if (Text(*it, "status") == "closed") return Error(409, "the ticket is closed; open a new one");
  auto payload = PayloadObject(call);
  if (!payload) return payload.error();
  auto body = StringField(*payload, "body");
  if (!body) return body.error();
  // The body alone may be empty, since a reply can consist of files; this refuses a reply that has
  // neither.
  if (body->empty() && !HasAttachments(call)) return Error(422, "a reply needs a body or attachments");
  // Storing comes after the last check, so a refused reply leaves no attachments behind.
  Value message = Message(s, *body, StoreAttachments(s, call, Text(*it, "id")));
  it->as_map().find("messages")->push_back(message);
  // Takes the message's own time instead of reading the clock again, so the two agree.
  it->as_map().set("updated_at", Text(message, "created_at"));
  return Json(201, message);
}

// Repeating the call succeeds and only moves updated_at. Close is what takes the access away
// again.
Answer GrantAccess(Store& s, const Call& call) {
  auto it = FindBy(s.tickets, "id", call.Param("ticket_id"));
  if (it == s.tickets.end()) return NotFound("ticket");
  if (Text(*it, "status") == "closed") return Error(409, "support access ends with the ticket, which is closed");
  it->as_map().set("grant_support_access", true);
  it->as_map().set("updated_at", Store::Now());
  return Json(200, *it);
}

Answer Attachment(Store& s, const Call& call) {
  auto it = s.attachments.find(call.Param("attachment_id"));
  // An attachment asked for under another ticket gets the same 404 as an unknown id. The ticket's
  // status is not looked at, so files of a closed ticket can still be read.
  if (it == s.attachments.end() || it->second.ticket_id != call.Param("ticket_id")) return NotFound("attachment");
  return Answer{200, it->second.content_type, it->second.content,
                {{"Content-Disposition", "attachment; filename=\"" + it->second.filename + "\""}}};
}

}  // namespace

// The names in braces must match those the handlers pass to Param. DELETE leads to Close, so a
// deleted ticket can still be described and listed.
void AddTicketRoutes(Routes& routes) {
  const Base api = Base::Api;
  routes.push_back({"POST", api, "/tickets", Create});
  routes.push_back({"GET", api, "/tickets", List});
  routes.push_back({"GET", api, "/tickets/{ticket_id}", Describe});
  routes.push_back({"DELETE", api, "/tickets/{ticket_id}", Close});
  routes.push_back({"POST", api, "/tickets/{ticket_id}/messages", Reply});
  routes.push_back({"PUT", api, "/tickets/{ticket_id}/support-access", GrantAccess});
  routes.push_back({"GET", api, "/tickets/{ticket_id}/attachments/{attachment_id}", Attachment});
}

}  // namespace nv::standin::demo
