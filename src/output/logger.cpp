/*
 * Builds each log event as JSON text in a pooled buffer and writes it with a single call. The
 * constructor emits level and caller and notes the offset after them; field methods append, and
 * `Msg` inserts the message at that offset, adds any error and closes the object. A null `out_`
 * marks an event as disabled, moved from or finished, and every later call checks it.
 */
#include "output/logger.hpp"

#include <charconv>
#include <cmath>

#include "doc/json.hpp"
#include "output/logger_pool.hpp"

namespace nv::output {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
    case Level::Disabled: break;
  }
  return "disabled";
}

Event::Event(io::Writer* out, Level level, const std::source_location& loc, std::string_view context)
    : out_(out), buf_(log_pool::Take()) {
  buf_.append("{\"level\":\"");
  buf_.append(LevelName(level));
  buf_.append("\",\"caller\":");
  std::string caller(loc.file_name());
  caller.push_back(':');
  caller.append(std::to_string(loc.line()));
  doc::AppendJsonString(buf_, caller, false);
  // Taken before the context is added, so the message precedes the `With` fields. The context is
  // already encoded, leading comma included.
  message_at_ = buf_.size();
  buf_.append(context);
}

Event::Event(Event&& o) noexcept
    : out_(o.out_),
      buf_(std::move(o.buf_)),
      message_at_(o.message_at_),
      error_(std::move(o.error_)),
      has_error_(o.has_error_) {
  // Leaves the source disabled, so only the new event can write or return a buffer.
  o.out_ = nullptr;
}

Event::~Event() {
  // An event dropped without `Msg` writes nothing but still returns its buffer.
  if (out_ != nullptr) log_pool::Give(std::move(buf_));
}

void Event::Key(std::string_view key) {
  buf_.push_back(',');
  doc::AppendJsonString(buf_, key, false);
  buf_.push_back(':');
}

Event& Event::Str(std::string_view key, std::string_view value) {
  if (!enabled()) return *this;
  Key(key);
  doc::AppendJsonString(buf_, value, false);
  return *this;
}

Event& Event::Int(std::string_view key, int64_t value) {
  if (!enabled()) return *this;
  Key(key);
  // The longest `int64_t` takes 20 characters with its sign, so the conversion always fits.
  char num[24];
  auto r = std::to_chars(num, num + sizeof num, value);
  buf_.append(num, r.ptr);
  return *this;
}

Event& Event::Bool(std::string_view key, bool value) {
  if (!enabled()) return *this;
  Key(key);
  buf_.append(value ? "true" : "false");
  return *this;
}

Event& Event::Float(std::string_view key, double value) {
  if (!enabled()) return *this;
  Key(key);
  if (std::isfinite(value)) {
    doc::AppendJsonNumber(buf_, value);
  } else {  // JSON has no NaN or infinities; say it in words
    std::string word;
    doc::AppendShortNumber(word, value);
    doc::AppendJsonString(buf_, word, false);
  }
  return *this;
}

Event& Event::Any(std::string_view key, const doc::Value& value) {
  if (!enabled()) return *this;
  Key(key);
  size_t at = buf_.size();
  if (auto st = doc::WriteJson(value, buf_); !st) {
    // Cuts off partial output from the failed write; the key stays and gets an error string as its
    // value.
    buf_.resize(at);
    doc::AppendJsonString(buf_, "[error: " + st.error().text() + "]", false);
  }
  return *this;
}

Event& Event::Err(const nv::Error& err) {
  if (!enabled()) return *this;
  // Held back until `Msg` so that it comes last; a second call replaces the first.
  error_ = err.text();
  has_error_ = true;
  return *this;
}

void Event::Msg(std::string_view message) {
  if (!enabled()) return;
  std::string msg = ",\"message\":";
  doc::AppendJsonString(msg, message, false);
  buf_.insert(message_at_, msg);
  if (has_error_) {
    buf_.append(",\"error\":");
    doc::AppendJsonString(buf_, error_, false);
  }
  buf_.append("}\n");
  io::Writer* out = out_;
  out->Write(buf_);
  log_pool::Give(std::move(buf_));
  out_ = nullptr;  // written once; the destructor has nothing left to return
}

Event Logger::Make(Level level, const std::source_location& loc) const {
  if (!Enabled(level)) return Event();
  return Event(out_, level, loc, context_);
}

// Encodes the field once, so later events copy it as raw text.
Logger Logger::With(std::string_view key, std::string_view value) const {
  Logger copy = *this;
  copy.context_.push_back(',');
  doc::AppendJsonString(copy.context_, key, false);
  copy.context_.push_back(':');
  doc::AppendJsonString(copy.context_, value, false);
  return copy;
}

}  // namespace nv::output
