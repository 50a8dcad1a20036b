// Logs and metrics: the filters and settings the organisation keeps, and the
// Loki and Prometheus query endpoints over a small set of made-up series and
// log lines from the demo clusters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>
#include <set>

#include "standin/demo/routes.hpp"

namespace nv::standin::demo {

namespace {

using doc::Map;
using doc::Value;

using Labels = std::vector<std::pair<std::string, std::string>>;

// ---- Filters and settings ---------------------------------------------------------

struct Signal {
  std::string_view noun;  // "logs", "metrics"
  // Pointers to members of Store, so one set of handlers serves both signals: `s.*signal.filters`
  // reaches the logs list or the metrics list depending on the Signal the handler was made with.
  std::vector<Value> Store::*filters;
  Value Store::*settings;
  std::string_view id_prefix;
  bool equality_only;  // metric filters take = and =~ matchers only
};

// The route handlers capture these two objects by reference, so they must live as long as the
// routes do. Namespace scope gives them that; a temporary Signal would leave the handlers with a
// dangling reference.
const Signal kLogs{"logs", &Store::logs_filters, &Store::logs_settings, "lf-", false};
const Signal kMetrics{"metrics", &Store::metrics_filters, &Store::metrics_settings, "mf-", true};

// Checks the body and copies selector and description into `filter`. A returned Answer is the
// error to send; nullopt means both fields are set. Of the selector's shape only the outer braces
// are tested, the matchers between them are not parsed.
std::optional<Answer> FilterSettings(const Signal& signal, const Map& body, Map& filter) {
  auto selector = RequiredString(body, "selector");
  if (!selector) return selector.error();
  if (!selector->starts_with('{') || !selector->ends_with('}'))
    return Error(422, "selector must be a label selector such as {k8s_namespace_name=\"dev\"}");
  if (signal.equality_only && (selector->find("!=") != std::string::npos || selector->find("!~") != std::string::npos))
    return Error(422, "metric filters accept = and =~ matchers only");
  // Both fields are checked before the first set, so a refused body leaves `filter` as it was.
  auto description = StringField(body, "description");
  if (!description) return description.error();
  filter.set("description", *description);
  filter.set("selector", *selector);
  return std::nullopt;
}

// The returned lambda keeps a reference to `signal`, not a copy, as do the other handler factories
// below. FilterSettings fills the new map after the id, and nothing is stored until it succeeds.
RouteHandler CreateFilter(const Signal& signal) {
  return [&signal](Store& s, const Call& call) {
    auto body = BodyObject(call);
    if (!body) return body.error();
    Map filter{{"id", s.NewSecret(signal.id_prefix, 10)}};
    if (auto bad = FilterSettings(signal, *body, filter)) return *bad;
    filter.set("created_at", Store::Now());
    (s.*signal.filters).push_back(Value(std::move(filter)));
    // Answers from the stored element, because `filter` has been moved from by now.
    return Json(201, (s.*signal.filters).back());
  };
}

RouteHandler ListFilters(const Signal& signal) {
  return [&signal](Store& s, const Call&) {
    doc::List out;
    // Filters come out in the order they were created: new ones are appended, and an update
    // replaces its entry in place.
    for (const Value& f : s.*signal.filters) out.push_back(f);
    return Json(200, Value(std::move(out)));
  };
}

RouteHandler DescribeFilter(const Signal& signal) {
  return [&signal](Store& s, const Call& call) {
    auto it = FindBy(s.*signal.filters, "id", call.Param("filter_id"));
    return it == (s.*signal.filters).end() ? NotFound(std::string(signal.noun) + " filter") : Json(200, *it);
  };
}

// A full replace: a description missing from the body is cleared.
RouteHandler UpdateFilter(const Signal& signal) {
  return [&signal](Store& s, const Call& call) {
    auto it = FindBy(s.*signal.filters, "id", call.Param("filter_id"));
    // The lookup comes before the body is read, so an unknown id answers not found even when the
    // body is bad too.
    if (it == (s.*signal.filters).end()) return NotFound(std::string(signal.noun) + " filter");
    auto body = BodyObject(call);
    if (!body) return body.error();
    // Works on a copy of the stored filter: id and created_at carry over, and a body that
    // FilterSettings refuses leaves the stored filter unchanged.
    Map filter = it->as_map();
    if (auto bad = FilterSettings(signal, *body, filter)) return *bad;
    filter.set("updated_at", Store::Now());
    *it = Value(std::move(filter));
    return Json(200, *it);
  };
}

RouteHandler DeleteFilter(const Signal& signal) {
  return [&signal](Store& s, const Call& call) {
    auto it = FindBy(s.*signal.filters, "id", call.Param("filter_id"));
    if (it == (s.*signal.filters).end()) return NotFound(std::string(signal.noun) + " filter");
    (s.*signal.filters).erase(it);
    return NoContent();
  };
}

RouteHandler DescribeSettings(const Signal& signal) {
  return [&signal](Store& s, const Call&) { return Json(200, s.*signal.settings); };
}

// A merge: only the members sent change; null returns retention to the default.
RouteHandler UpdateSettings(const Signal& signal) {
  return [&signal](Store& s, const Call& call) {
    auto body = BodyObject(call);
    if (!body) return body.error();
    // An absent member leaves retention as it is, while an explicit null is stored as null. The
    // two cases must stay apart for the merge to work.
    if (const Value* days = body->find("retention_days")) {
      // The order of the tests matters: as_int is reached only for a value already known to be an
      // integer. 1 and 400 pass, 0 and 401 are refused, and so is a string.
      if (!days->is_null() && (!days->is_int() || days->as_int() < 1 || days->as_int() > 400))
        return Error(422, "retention_days must be a whole number of days from 1 to 400, or null");
      (s.*signal.settings).as_map().set("retention_days", *days);
    }
    return Json(200, s.*signal.settings);
  };
}

// ---- Queries ----------------------------------------------------------------------

Answer Success(Value data) { return Json(200, Value(Map{{"status", "success"}, {"data", std::move(data)}})); }

// One comparison out of a selector: `app=~"vision.*"` becomes label app, op =~, value vision.*,
// with the quotes removed. SelectorOf lets through just the four operators that Matches handles.
struct Matcher {
  std::string label, op, value;
};

// The matchers of the first {...} selector in a query; nullopt when it does not parse.
std::optional<std::vector<Matcher>> SelectorOf(std::string_view query) {
  std::vector<Matcher> out;
  size_t open = query.find('{');
  // A query without braces gives an empty list, not nullopt: a bare metric name is a valid query.
  // Callers that need a matcher test for empty themselves, as QueryLogs does.
  if (open == std::string_view::npos) return out;
  size_t close = query.find('}', open);
  if (close == std::string_view::npos) return std::nullopt;
  // Each matcher must end at a comma or at the end of the text, so a trailing comma is accepted.
  // Being static, the pattern is compiled once.
  static const std::regex matcher_re(R"re(\s*([A-Za-z_][A-Za-z0-9_]*)\s*(=~|!~|!=|=)\s*"([^"]*)"\s*(,|$))re");
  std::string inner(query.substr(open + 1, close - open - 1));
  for (std::sregex_iterator it(inner.begin(), inner.end(), matcher_re), end; it != end; ++it)
    out.push_back({(*it)[1], (*it)[2], (*it)[3]});
  // The iterator above skips over text it can't match, so errors are found here: with all matchers
  // deleted only blanks may remain. In `a="1" b="2"` the comma is missing, only the second part
  // matches, `a="1"` is left over and the selector is refused.
  std::string rebuilt = std::regex_replace(inner, matcher_re, "");
  if (rebuilt.find_first_not_of(" \t") != std::string::npos) return std::nullopt;
  return out;
}

// All matchers must hold, so an empty list accepts any label set.
bool Matches(const Labels& labels, const std::vector<Matcher>& matchers) {
  for (const Matcher& m : matchers) {
    // A label the set doesn't have compares as the empty string, so `fleet=""` and
    // `fleet!="workers"` both accept a series without a fleet label.
    std::string value;
    for (const auto& [k, v] : labels)
      if (k == m.label) value = v;
    bool ok = true;
    if (m.op == "=") ok = value == m.value;
    else if (m.op == "!=") ok = value != m.value;
    else {
      bool match = false;
      try {
        // regex_match needs the pattern to cover the whole value, as Loki and Prometheus do:
        // `vision` does not match vision-api, `vision.*` does.
        match = std::regex_match(value, std::regex(m.value));
      } catch (const std::regex_error&) {
        match = false;  // a broken pattern matches nothing, as an empty result says
      }
      ok = m.op == "=~" ? match : !match;
    }
    if (!ok) return false;
  }
  return true;
}

Value LabelMap(const Labels& labels) {
  Map m;
  for (const auto& [k, v] : labels) m.append(k, v);
  return Value(std::move(m));
}

// Seconds since the epoch from Unix seconds (fractions allowed) or RFC 3339.
std::optional<double> ParseTime(const std::string& text, double fallback) {
  // The fallback stands in for a missing parameter only; text that can't be read gives nullopt, so
  // the caller can tell the two apart.
  if (text.empty()) return fallback;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The number must use up the whole text. For a date strtod stops at the first hyphen, after the
  // year, and control falls through to strptime. As for size, 1700000000 is taken as seconds,
  // while 1700000000000000000 is above 1e15 and is divided down to the same 1700000000.
  if (end != text.c_str() && *end == '\0') return v > 1e15 ? v / 1e9 : v;  // Loki also takes nanoseconds
  std::tm tm{};
  if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm) == nullptr) return std::nullopt;
  // timegm reads the fields as UTC, where mktime would apply the machine's time zone.
  // 1970-01-02T00:00:00Z gives 86400.
  return static_cast<double>(timegm(&tm));
}

// Seconds in "30", "15s", "5m", "1h".
std::optional<double> ParseDuration(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Empty text ends up here too, so a missing step is refused by its caller. Zero and negative
  // values are refused because QueryRangeMetrics divides by the step and advances its loop by it.
  if (end == text.c_str() || v <= 0) return std::nullopt;
  // What follows the number must be exactly one known unit: "5m" gives 300, but "1h30m" leaves
  // "h30m" and is refused.
  std::string unit(end);
  if (unit.empty() || unit == "s") return v;
  if (unit == "m") return v * 60;
  if (unit == "h") return v * 3600;
  if (unit == "d") return v * 86400;
  return std::nullopt;
}

double NowSeconds() { return static_cast<double>(Store::EpochSeconds()); }

// ---- Logs ---------------------------------------------------------------------------

struct LogLine {
  // A line carries no time of its own; QueryLogs assigns one from the range asked for.
  Labels labels;
  std::string text;
};

// Builds the lines anew on each call from the clusters now in the store, four per cluster, so a
// cluster added or removed shows up in the next query. Without clusters there are no lines.
std::vector<LogLine> LogLines(const Store& s) {
  std::vector<LogLine> out;
  // The columns are app, level and the text of the line.
  const char* lines[][3] = {
      {"robot-controller", "info", "level=info msg=\"arm calibrated\" joint=3 offset_mm=0.12"},
      {"robot-controller", "warn", "level=warn msg=\"gripper pressure high\" bar=6.4"},
      {"vision-api", "info", "level=info msg=\"GET /v2/detect 200\" duration_ms=41"},
      {"vision-api", "error", "level=error msg=\"GET /v2/detect 503\" error=\"model not loaded\""},
  };
  for (const Value& c : s.clusters)
    for (auto* l : lines)
      out.push_back({{{"k8s_cluster_name", Text(c, "name")},
                      {"k8s_namespace_name", "robots"},
                      {"app", l[0]},
                      {"level", l[1]}},
                     l[2]});
  return out;
}

Answer LogLabels(Store&, const Call&) {
  doc::List names;
  // Written out by hand in sorted order. It has to agree with the label keys that LogLines sets.
  for (const char* n : {"app", "k8s_cluster_name", "k8s_namespace_name", "level"}) names.push_back(Value(n));
  return Success(Value(std::move(names)));
}

// Collects each value once, then sorts: `level` gives error, info, warn. An unknown label name is
// no error and gives an empty list.
Answer LogLabelValues(Store& s, const Call& call) {
  std::vector<std::string> values;
  for (const LogLine& l : LogLines(s))
    for (const auto& [k, v] : l.labels)
      if (k == call.Param("name") && std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
  std::sort(values.begin(), values.end());
  doc::List out;
  for (const std::string& v : values) out.push_back(Value(v));
  return Success(Value(std::move(out)));
}

Answer QueryLogs(Store& s, const Call& call) {
  const std::string query = call.Query("query");
  if (query.empty()) return Error(400, "query is required");
  if (!query.starts_with('{')) return Error(400, "parse error: a LogQL query starts with a stream selector {...}");
  auto selector = SelectorOf(query);
  // `{}` parses but holds no matcher, so it is refused along with selectors that don't parse.
  if (!selector || selector->empty()) return Error(400, "parse error: the stream selector needs at least one matcher");
  // Stays empty when the query has no |= filter. Finding an empty string succeeds in any text, so
  // the loop below needs no special case.
  std::string contains;
  static const std::regex line_filter_re(R"re(\|=\s*"([^"]*)")re");
  if (std::smatch m; std::regex_search(query, m, line_filter_re)) contains = m[1];
  // -1 marks a time that could not be read. It is reported further down, together with a bad
  // start.
  const double end = ParseTime(call.Query("end"), NowSeconds()).value_or(-1);
  double since = 3600;
  if (!call.Query("since").empty()) {
    auto d = ParseDuration(call.Query("since"));
    if (!d) return Error(400, "since must be a duration such as 1h");
    since = *d;
  }
  // `since` matters only when start is missing. If end was bad, end - since is negative as well,
  // so the check below catches both.
  const double start = ParseTime(call.Query("start"), end - since).value_or(-1);
  if (end < 0 || start < 0) return Error(400, "start and end must be RFC 3339 times or Unix timestamps");
  if (start > end) return Error(400, "the end of the range must not be before its start");
  // strtol gives 0 for text that doesn't begin with a number, so "abc" is refused by the same test
  // as 0.
  long limit = call.Query("limit").empty() ? 100 : std::strtol(call.Query("limit").c_str(), nullptr, 10);
  if (limit <= 0) return Error(400, "limit must be a positive number");
  const std::string direction = call.Query("direction").empty() ? "backward" : call.Query("direction");
  if (direction != "forward" && direction != "backward") return Error(400, "direction must be forward or backward");

  doc::List streams;
  long lines = 0;
  const std::vector<LogLine> all = LogLines(s);
  // The limit counts matching lines, not lines looked at, so filtered lines don't use it up.
  for (size_t i = 0; i < all.size() && lines < limit; ++i) {
    const LogLine& l = all[direction == "backward" ? all.size() - 1 - i : i];
    if (!Matches(l.labels, *selector) || l.text.find(contains) == std::string::npos) continue;
    // One entry per line, spread over the range.
    const double at = start + (end - start) * static_cast<double>(i + 1) / static_cast<double>(all.size() + 1);
    char ns[32];
    // Loki sends timestamps as strings of nanoseconds. Flooring to whole seconds first keeps the
    // product exact in a double for present-day times, so it prints with nine trailing zeros and
    // no rounding noise.
    std::snprintf(ns, sizeof ns, "%.0f", std::floor(at) * 1e9);
    doc::List entry{Value(std::string(ns)), Value(l.text)};
    // Each line becomes a stream of its own with a single entry, even if another has the same
    // labels.
    streams.push_back(Value(Map{{"stream", LabelMap(l.labels)},
                                {"values", Value(doc::List{Value(std::move(entry))})}}));
    ++lines;
  }
  return Success(Value(Map{{"resultType", "streams"},
                           {"result", Value(std::move(streams))},
                           {"stats", Value(Map{{"summary", Value(Map{{"totalLinesProcessed", lines}})}})}}));
}

// ---- Metrics ------------------------------------------------------------------------

struct Series {
  // The order is a rule, not a habit: MetricName reads the first pair without looking at its key.
  Labels labels;  // __name__ first
  // The middle of the wave that Sample draws.
  double base;
};

// Three series for each cluster in the store, built anew per call. Select and Matched return
// pointers into this vector, so callers keep it in a local that outlives the result and don't
// change it meanwhile.
std::vector<Series> AllSeries(const Store& s) {
  std::vector<Series> out;
  for (const Value& c : s.clusters) {
    const std::string cluster = Text(c, "name");
    out.push_back({{{"__name__", "up"}, {"k8s_cluster_name", cluster}, {"job", "kubelet"}}, 1});
    out.push_back({{{"__name__", "node_cpu_utilisation"}, {"k8s_cluster_name", cluster}, {"fleet", "workers"}}, 0.42});
    out.push_back({{{"__name__", "container_memory_working_set_bytes"},
                    {"k8s_cluster_name", cluster},
                    {"k8s_namespace_name", "robots"},
                    {"container", "vision-api"}},
                   734003200});
  }
  return out;
}

std::string MetricName(const Series& s) { return s.labels.front().second; }

// The series a PromQL query reads: its first metric name and selector. The
// functions around them are not evaluated; each value is a gentle wave.
std::optional<std::vector<const Series*>> Select(const std::vector<Series>& all, const std::string& query) {
  // The only syntax check outside the selector. `sum(up))` drops below zero and `sum(up` ends at
  // 1; both are refused.
  int depth = 0;
  for (char c : query) {
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (depth < 0) return std::nullopt;
  }
  if (depth != 0) return std::nullopt;
  auto selector = SelectorOf(query);
  if (!selector) return std::nullopt;
  static const std::regex ident_re("[A-Za-z_:][A-Za-z0-9_:]*");
  // Every identifier in the query is compared with the known metric names, and the rest are
  // ignored. In `rate(up{job="kubelet"}[5m])` the words rate, job, kubelet and m match no metric,
  // which leaves up. A query naming two known metrics selects both.
  std::set<std::string> named;
  for (std::sregex_iterator it(query.begin(), query.end(), ident_re), end; it != end; ++it)
    for (const Series& s : all)
      if (MetricName(s) == (*it)[0].str()) named.insert(MetricName(s));
  std::vector<const Series*> out;
  for (const Series& s : all) {
    // Without a known metric name the selector alone decides, as in `{job="kubelet"}`. With
    // neither, nothing is selected and the caller answers with an empty result, not an error.
    const bool wanted = named.empty() ? !selector->empty() : named.contains(MetricName(s));
    if (wanted && Matches(s.labels, *selector)) out.push_back(&s);
  }
  return out;
}

std::string Sample(const Series& s, double at) {
  if (MetricName(s) == "up") return "1";  // the demo's targets are all up
  char buf[64];
  // Depends only on the series and the time, so instant and range queries agree at the same
  // moment. The value swings 5% either side of base, 0.399 to 0.441 for a base of 0.42, and
  // repeats about every 3770 seconds (600 times 2π).
  std::snprintf(buf, sizeof buf, "%.6g", s.base * (1 + 0.05 * std::sin(at / 600)));
  return buf;
}

// The series a match[] parameter selects; every series without one.
std::optional<std::vector<const Series*>> Matched(const std::vector<Series>& all, const std::string& match) {
  // nullopt can come only from Select, so a missing parameter is never an error here.
  if (!match.empty()) return Select(all, match);
  std::vector<const Series*> out;
  for (const Series& s : all) out.push_back(&s);
  return out;
}

// The sorted, distinct label names of `series`, or the values of the label `value_of`.
Value Distinct(const std::vector<const Series*>& series, const std::string& value_of) {
  // The set both removes duplicates and sorts, which gives the order of the answer.
  std::set<std::string> seen;
  for (const Series* s : series)
    for (const auto& [k, v] : s->labels)
      if (value_of.empty()) seen.insert(k);
      else if (k == value_of) seen.insert(v);
  doc::List out;
  for (const std::string& v : seen) out.push_back(Value(v));
  return Value(std::move(out));
}

Answer MetricLabels(Store& s, const Call& call) {
  const std::vector<Series> all = AllSeries(s);
  auto matched = Matched(all, call.Query("match[]"));
  if (!matched) return Error(400, "match[] must be a series selector");
  // The empty second argument asks Distinct for label names, not for the values of one label.
  return Success(Distinct(*matched, ""));
}

Answer MetricLabelValues(Store& s, const Call& call) {
  const std::vector<Series> all = AllSeries(s);
  auto matched = Matched(all, call.Query("match[]"));
  if (!matched) return Error(400, "match[] must be a series selector");
  // Asking for `__name__` lists the metric names, since the name is stored as an ordinary label. A
  // label none of the series has gives an empty list.
  return Success(Distinct(*matched, call.Param("name")));
}

Answer QueryMetrics(Store& s, const Call& call) {
  const std::string query = call.Query("query");
  if (query.empty()) return Error(400, "query is required");
  auto at = ParseTime(call.Query("time"), NowSeconds());
  if (!at) return Error(400, "time must be an RFC 3339 time or a Unix timestamp");
  const std::vector<Series> all = AllSeries(s);
  auto selected = Select(all, query);
  if (!selected) return Error(400, "parse error in query " + query);
  doc::List result;
  // Each result pairs the label set with one [time, value] sample, the time as a number and the
  // value as a string, as Prometheus does.
  for (const Series* series : *selected)
    result.push_back(Value(Map{{"metric", LabelMap(series->labels)},
                               {"value", Value(doc::List{Value(*at), Value(Sample(*series, *at))})}}));
  return Success(Value(Map{{"resultType", "vector"}, {"result", Value(std::move(result))}}));
}

Answer QueryRangeMetrics(Store& s, const Call& call) {
  const std::string query = call.Query("query");
  if (query.empty()) return Error(400, "query is required");
  // The fallback of -1 sends a missing start or end to the same error as an unreadable one; unlike
  // the instant query, a range has no default times.
  auto start = ParseTime(call.Query("start"), -1);
  auto end = ParseTime(call.Query("end"), -1);
  auto step = ParseDuration(call.Query("step"));
  if (!start || !end || *start < 0 || *end < 0) return Error(400, "start and end must be RFC 3339 times or Unix timestamps");
  if (!step) return Error(400, "step must be a positive duration such as 60s");
  if (*end < *start) return Error(400, "end timestamp must not be before start time");
  // Must come after the step check, which makes `*step` valid to read, and before the loops, whose
  // work it bounds for each series.
  if ((*end - *start) / *step > 11000)
    return Error(400, "exceeded maximum resolution of 11,000 points per timeseries; try a larger step");
  const std::vector<Series> all = AllSeries(s);
  auto selected = Select(all, query);
  if (!selected) return Error(400, "parse error in query " + query);
  doc::List result;
  for (const Series* series : *selected) {
    doc::List values;
    // Both ends count: 0 to 3600 with a step of 60 is 60 intervals and 61 points.
    for (double t = *start; t <= *end; t += *step)
      values.push_back(Value(doc::List{Value(t), Value(Sample(*series, t))}));
    result.push_back(Value(Map{{"metric", LabelMap(series->labels)}, {"values", Value(std::move(values))}}));
  }
  return Success(Value(Map{{"resultType", "matrix"}, {"result", Value(std::move(result))}}));
}

Answer SeriesMetrics(Store& s, const Call& call) {
  const std::string match = call.Query("match[]");
  // Here the selector is required, while the label endpoints take a missing one to mean every
  // series.
  if (match.empty()) return Error(400, "at least one match[] selector is required");
  const std::vector<Series> all = AllSeries(s);
  auto selected = Select(all, match);
  if (!selected) return Error(400, "parse error in selector " + match);
  doc::List out;
  for (const Series* series : *selected) out.push_back(LabelMap(series->labels));
  return Success(Value(std::move(out)));
}

// `signal` must outlive `routes`, as each handler made here holds a reference to it.
void AddSignal(Routes& routes, const Signal& signal) {
  const Base obs = Base::Observability;
  // The noun forms the path, giving /orgs/{org}/logs/filters for logs. The {filter_id} in the
  // paths below must keep the name the handlers pass to call.Param.
  const std::string base = "/orgs/{org}/" + std::string(signal.noun);
  routes.push_back({"POST", obs, base + "/filters", CreateFilter(signal)});
  routes.push_back({"GET", obs, base + "/filters", ListFilters(signal)});
  routes.push_back({"GET", obs, base + "/filters/{filter_id}", DescribeFilter(signal)});
  routes.push_back({"PUT", obs, base + "/filters/{filter_id}", UpdateFilter(signal)});
  routes.push_back({"DELETE", obs, base + "/filters/{filter_id}", DeleteFilter(signal)});
  routes.push_back({"GET", obs, base + "/settings", DescribeSettings(signal)});
  routes.push_back({"PATCH", obs, base + "/settings", UpdateSettings(signal)});
}

}  // namespace

void AddObservabilityRoutes(Routes& routes) {
  const Base obs = Base::Observability;
  // Filters and settings are the same for both signals; the query routes that follow differ in
  // path and handler, so they are listed singly.
  AddSignal(routes, kLogs);
  AddSignal(routes, kMetrics);
  routes.push_back({"GET", obs, "/orgs/{org}/loki/api/v1/labels", LogLabels});
  // LogLabelValues and MetricLabelValues read this segment with call.Param("name"), so the
  // placeholder and that string must change together.
  routes.push_back({"GET", obs, "/orgs/{org}/loki/api/v1/label/{name}/values", LogLabelValues});
  routes.push_back({"GET", obs, "/orgs/{org}/loki/api/v1/query_range", QueryLogs});
  routes.push_back({"GET", obs, "/orgs/{org}/prometheus/api/v1/labels", MetricLabels});
  routes.push_back({"GET", obs, "/orgs/{org}/prometheus/api/v1/label/{name}/values", MetricLabelValues});
  routes.push_back({"GET", obs, "/orgs/{org}/prometheus/api/v1/query", QueryMetrics});
  routes.push_back({"GET", obs, "/orgs/{org}/prometheus/api/v1/query_range", QueryRangeMetrics});
  routes.push_back({"GET", obs, "/orgs/{org}/prometheus/api/v1/series", SeriesMetrics});
}

}  // namespace nv::standin::demo
