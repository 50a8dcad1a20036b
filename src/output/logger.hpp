// The diagnostic logger: structured and levelled, one JSON object per event
// ({"level", "caller", "message", fields in order, "error"}), written to a sink
// (the ConsoleWriter at run time). Events are built fluently:
//   log.Debug().Str("url", u).Int("n", 3).Err(e).Msg("text");
// An event below the logger's level does no formatting at all.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "doc/value.hpp"
#include "result/error.hpp"
#include "io/writer.hpp"

namespace nv::output {

enum class Level : int8_t { Debug, Info, Warn, Error, Disabled };

/// "debug", "info", "warn", "error" ("disabled" for Disabled).
std::string_view LevelName(Level level);

class Event {
 public:
  Event(Event&& o) noexcept;
  Event& operator=(Event&&) = delete;
  ~Event();

  /// False when the event's level is disabled; its methods then do nothing.
  bool enabled() const { return out_ != nullptr; }

  Event& Str(std::string_view key, std::string_view value);
  Event& Int(std::string_view key, int64_t value);
  Event& Bool(std::string_view key, bool value);
  Event& Float(std::string_view key, double value);
  /// The value as compact JSON.
  Event& Any(std::string_view key, const doc::Value& value);
  /// Sets the "error" member to the error's text.
  Event& Err(const nv::Error& err);
  /// Adds the message and writes the event to the sink in one write.
  void Msg(std::string_view message);

 private:
  friend class Logger;
  Event() = default;
  Event(io::Writer* out, Level level, const std::source_location& loc, std::string_view context);
  void Key(std::string_view key);

  io::Writer* out_ = nullptr;
  std::string buf_;
  size_t message_at_ = 0;  // where the message goes: after level and caller
  std::string error_;
  bool has_error_ = false;
};

class Logger {
 public:
  /// Events go to `out`; nullptr discards them.
  explicit Logger(io::Writer* out = nullptr) : out_(out) {}

  void SetLevel(Level level) { level_ = level; }
  /// Where events go from now on (nullptr discards them); copies made by With keep theirs.
  void SetOutput(io::Writer* out) { out_ = out; }
  io::Writer* output() const { return out_; }
  Level level() const { return level_; }
  bool Enabled(Level level) const { return out_ != nullptr && level >= level_ && level != Level::Disabled; }

  // The caller's file and line are captured where the event is started.
  Event Debug(std::source_location loc = std::source_location::current()) const { return Make(Level::Debug, loc); }
  Event Info(std::source_location loc = std::source_location::current()) const { return Make(Level::Info, loc); }
  Event Warn(std::source_location loc = std::source_location::current()) const { return Make(Level::Warn, loc); }
  Event Error(std::source_location loc = std::source_location::current()) const { return Make(Level::Error, loc); }

  /// A copy whose events all carry `key` = `value` (such as a request id).
  Logger With(std::string_view key, std::string_view value) const;

 private:
  Event Make(Level level, const std::source_location& loc) const;

  io::Writer* out_;
  Level level_ = Level::Debug;
  std::string context_;  // encoded fields of With, each starting with ','
};

/// Key, in an HTTP exchange's context, of the exchange's logger (an output::Logger
/// value carrying the request id). The API client's log middleware puts it there;
/// middleware installed after it (authorisation) logs through it:
///   const output::Logger* log = ctx.Get<output::Logger>(output::kExchangeLogKey);
inline constexpr std::string_view kExchangeLogKey = "log";

}  // namespace nv::output
