// The public roadmap (items, votes, suggestions) and feedback.
#include "standin/demo/routes.hpp"

namespace nv::standin::demo {

namespace {

using doc::Map;
using doc::Value;

// Keeps the public roadmap with its votes, and collects suggestions and feedback. Votes change the
// roadmap item in place, using the caller's last vote stored beside the tally; there is one such
// vote per item for the whole store. Suggestions and feedback go into lists of their own, and
// ListRoadmap reads neither.
Answer ListRoadmap(Store& s, const Call&) {
  doc::List out;
  for (const Value& item : s.roadmap) out.push_back(item);
  return Json(200, Value(std::move(out)));
}

// A suggestion waits for review, so it does not appear on the roadmap yet.
Answer Suggest(Store& s, const Call& call) {
  auto body = BodyObject(call);
  if (!body) return body.error();
  auto text = RequiredString(*body, "text");
  if (!text) return text.error();
  // The length is in bytes, so "more nodes" with exactly 10 just passes.
  if (text->size() < 10) return Error(422, "text must say in a sentence what you would like");
  s.suggestions.push_back(
      Value(Map{{"id", s.NewSecret("sg-", 8)}, {"text", *text}, {"status", "in_review"}, {"created_at", Store::Now()}}));
  return Json(201, s.suggestions.back());
}

// The vote replaces any earlier one of yours, so the tally moves by the difference.
Answer Vote(Store& s, const Call& call) {
  auto it = FindBy(s.roadmap, "id", call.Param("item_id"));
  if (it == s.roadmap.end()) return NotFound("roadmap item");
  auto body = BodyObject(call);
  if (!body) return body.error();
  const Value* value = body->find("value");
  // The order of the tests matters: presence, then type, then value, as as_int() is meant for
  // integers. 0 is refused; taking a vote back is Unvote's job.
  if (value == nullptr || !value->is_int() || (value->as_int() != -1 && value->as_int() != 1 && value->as_int() != 2))
    return Error(422, "value must be -1, 1 or 2");
  Map& item = it->as_map();
  // Must run before `your_vote` is overwritten, since it takes the old vote off. From 212 votes
  // and no vote of yours, a 2 gives 214; changing it to -1 gives 214 - 2 - 1 = 211.
  item.set("votes", item.find("votes")->as_int() - item.find("your_vote")->as_int() + value->as_int());
  item.set("your_vote", value->as_int());
  return Json(200, *it);
}

Answer Unvote(Store& s, const Call& call) {
  auto it = FindBy(s.roadmap, "id", call.Param("item_id"));
  if (it == s.roadmap.end()) return NotFound("roadmap item");
  Map& item = it->as_map();
  // Taking back a -1 raises the tally, from 211 to 212. With `your_vote` at 0 nothing is
  // subtracted, so repeating the call changes nothing.
  item.set("votes", item.find("votes")->as_int() - item.find("your_vote")->as_int());
  item.set("your_vote", 0);
  return Json(200, *it);
}

Answer Feedback(Store& s, const Call& call) {
  auto body = BodyObject(call);
  if (!body) return body.error();
  auto message = RequiredString(*body, "message");
  if (!message) return message.error();
  // Only the message is required: sentiment falls back to neutral and source to api, while a value
  // outside the list is an error.
  auto sentiment = OneOf(*body, "sentiment", {"positive", "neutral", "negative"}, "neutral");
  if (!sentiment) return sentiment.error();
  auto source = OneOf(*body, "source", {"cli", "mcp", "plugin", "console", "api"}, "api");
  if (!source) return source.error();
  auto client = StringField(*body, "client");
  if (!client) return client.error();
  auto context = StringField(*body, "context");
  if (!context) return context.error();
  s.feedback.push_back(Value(Map{{"id", s.NewSecret("fb-", 8)},
                                 {"message", *message},
                                 {"sentiment", *sentiment},
                                 {"source", *source},
                                 {"client", *client},
                                 {"context", *context},
                                 {"received_at", Store::Now()}}));
  return Json(201, s.feedback.back());
}

}  // namespace

void AddRoadmapRoutes(Routes& routes) {
  const Base api = Base::Api;
  routes.push_back({"GET", api, "/roadmap", ListRoadmap});
  routes.push_back({"POST", api, "/roadmap", Suggest});
  routes.push_back({"PUT", api, "/roadmap/{item_id}/vote", Vote});
  routes.push_back({"DELETE", api, "/roadmap/{item_id}/vote", Unvote});
  routes.push_back({"POST", api, "/feedback", Feedback});
}

}  // namespace nv::standin::demo
