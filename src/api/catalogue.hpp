// The fixed catalogue of the service's REST operations and their groups.
//
// Everything here is constant data laid down at compile time: the command
// registration walks these tables on every start, so they must cost nothing to
// "build" (no static constructors, no heap). One executor runs any entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv::api {

/// Which server an operation's path is appended to.
enum class Base : uint8_t { Api, Observability };
enum class BodyKind : uint8_t { None, Json, Multipart };
/// Shape of the decoded response: a map, any JSON value, or bytes copied to stdout.
enum class Shape : uint8_t { Object, Any, Raw };
enum class FlagType : uint8_t { String, Integer, Boolean };

/// A named flag that fills one top-level body member or one optional query parameter.
struct FlagSpec {
  std::string_view flag;  // flag name without the leading "--", e.g. "release-channel"
  FlagType type;
  bool to_query;           // false: body member; true: query parameter sent when non-empty
  std::string_view target; // body key ("release_channel") or query parameter ("match[]")
  std::string_view help;
  /// The values the help text allows, which the shells complete; empty when any value goes.
  std::span<const std::string_view> values{};
};

/// A group command. None has a run action; running one alone prints its help.
struct Group {
  std::string_view name;        // "filters"
  std::string_view parent;      // "logs"; "" below the root
  std::string_view path;        // command path below the root: "logs filters"
  std::string_view short_desc;
  std::string_view long_desc;
  std::string_view suffix;      // removed from usage strings: "-logs-filters"
};

struct Operation {
  std::string_view key;    // "describe-clusters": hook key, usage word before shortening
  std::string_view name;   // "DescribeClusters": the Op of every error the command reports
  std::string_view group;  // group path: "clusters", "clusters fleets"; "" below the root
  std::string_view usage;  // unshortened: key + one " {placeholder}" per positional argument
  std::string_view method;
  std::string_view path;   // template; "{org}" is the profile's organisation, never an argument
  Base base;
  /// Query parameters filled from the positional arguments that follow the
  /// path's placeholders, in order; always sent, even when empty.
  std::span<const std::string_view> arg_query;
  BodyKind body;
  bool full_replace;  // the body must come from a document (flags alone would drop fields)
  Shape shape;
  /// Body and query flags in help order. --filename and --attachments are not
  /// listed: every body has --filename, every multipart body has --attachments.
  std::span<const FlagSpec> flags;
  std::string_view short_desc;
  /// Long description (Markdown), kept in another translation unit and reached
  /// through its address so that this table stays constant-initialised;
  /// nullptr when the operation has none. Read it through LongDesc().
  const std::string_view* long_desc_text;

  constexpr std::string_view LongDesc() const {
    return long_desc_text != nullptr ? *long_desc_text : std::string_view{};
  }
  /// Number of positional arguments: one per placeholder of the usage string.
  constexpr std::size_t ArgCount() const {
    std::size_t n = 0;
    for (char c : usage) n += c == '{' ? 1 : 0;
    return n;
  }
};

/// Where the shells get the values of one positional argument: the list operation
/// whose records name them. Keyed by group and placeholder, because one name can
/// mean different things in different groups ({email} of an invite, of a user).
struct ArgSource {
  std::string_view group;        // the operations' group path: "clusters fleets"
  std::string_view placeholder;  // as in the usage string: "fleet-name"
  std::string_view list;         // key of the operation that lists them; "" when none can
  /// Where the records sit in the list's answer: "" the answer itself, else a
  /// dotted path of members, lists on the way flattened ("messages.attachments").
  std::string_view items;
  std::string_view id;     // the record member that is the value; "" when the records are the values
  std::string_view label;  // the members shown as description, space-separated ("first_name last_name")
  /// A placeholder given earlier whose value the record's member of the same name
  /// must have ("region" for a repository); "" for none. The list operation's own
  /// placeholders are filled from the earlier arguments of the same name.
  std::string_view match;
  std::string_view reason;  // why no list names these values (with `list` empty)
};

/// The 17 groups, parents before their children.
std::span<const Group> Groups();
/// The 75 operations, in catalogue order.
std::span<const Operation> Operations();
/// One source per placeholder of every group's operations.
std::span<const ArgSource> ArgSources();
/// The source of `placeholder` in `group`, or nullptr.
const ArgSource* FindArgSource(std::string_view group, std::string_view placeholder);
/// The placeholders of the usage string, in order: "describe-fleets {cluster-id} {fleet-name}" ->
/// "cluster-id", "fleet-name".
std::vector<std::string_view> Placeholders(const Operation& op);
/// The entry with this operation key, or nullptr.
const Operation* FindOperation(std::string_view key);
/// The group with this command path ("logs filters"), or nullptr.
const Group* FindGroup(std::string_view group_path);
/// The suffix of a group path ("-clusters", "-logs-filters"); "" for the root or an unknown path.
std::string_view GroupSuffix(std::string_view group_path);
/// The usage string as the command shows it: the first occurrence of the group
/// suffix removed. Keys spelled without it ("create-ticket") stay whole.
std::string ShortUsage(const Operation& op);

}  // namespace nv::api
