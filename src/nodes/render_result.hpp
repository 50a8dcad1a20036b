// Printing the add-node command's one result: a one-row table for a person at
// a terminal, else the result record through the output formatter.
#pragma once

#include "config/store.hpp"
#include "doc/value.hpp"
#include "io/streams.hpp"
#include "nodes/node_result.hpp"
#include "output/formatter.hpp"
#include "result/error.hpp"

namespace nv::nodes {

struct ResultOutput {
  const config::Store* config = nullptr;  // output-format
  const io::Streams* streams = nullptr;   // the table goes to out; out_terminal decides "auto"
  output::ResponseFormatter* formatter = nullptr;
  int out_width = 0;  // columns of the terminal on standard output; 0 unknown
};

/// "table" (or "auto" at a terminal): the record renderer's text of `table`;
/// anything else: `result` through the formatter, whose error is an internal
/// error of "AddSelfManagedNode".
Status renderResult(const ResultOutput& out, const doc::Value& result, const TableForm& table);

}  // namespace nv::nodes
