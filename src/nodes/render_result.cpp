/*
 * Sends the add-node result to exactly one of two printers, the record table or the formatter.
 */
#include "nodes/render_result.hpp"

#include "errors/classify.hpp"
#include "output/table.hpp"

namespace nv::nodes {

Status renderResult(const ResultOutput& out, const doc::Value& result, const TableForm& table) {
  std::string format = out.config->GetString("output-format");
  // "auto" away from a terminal stays as it is and falls through to the formatter.
  if (format == "auto" && out.streams->out_terminal) format = "table";
  if (format == "table") {
    out.streams->out->Write(output::RenderRecord(table.headings, table.row, out.out_width));
    return {};
  }
  if (auto st = out.formatter->Format(result); !st)
    return Fail(Wrap("AddSelfManagedNode", ErrKind::Internal, st.error()));
  return {};
}

}  // namespace nv::nodes
