// Attaching a plain fact (such as remote::ConnectFailure) to an error node so
// that err.Find<T>() finds it: a record type that already is an ErrorRecord is
// attached as is, any other is carried by a small holder deriving from both.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "result/error.hpp"

namespace nv::provision {

template <class R>
struct RecordHolder final : ErrorRecord, R {
  explicit RecordHolder(R r) : R(std::move(r)) {}
};

/// An error whose text is `message`, carrying `record`, with `cause` below it.
template <class R>
Error WithRecordOf(std::string message, R record, std::optional<Error> cause = std::nullopt) {
  std::shared_ptr<const ErrorRecord> held;
  if constexpr (std::is_base_of_v<ErrorRecord, R>)
    held = std::make_shared<const R>(std::move(record));
  else
    held = std::make_shared<const RecordHolder<R>>(std::move(record));
  return Error::WithRecord(std::move(message), std::move(held), std::move(cause));
}

/// "<cause text>\n<more>": for failures followed by the lines of output that
/// explain them. The cause stays reachable down the chain.
Error WithTrailer(const Error& cause, const std::string& more);

}  // namespace nv::provision
