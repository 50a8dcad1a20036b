#include "api/register.hpp"

#include <memory>
#include <stdexcept>

#include "api/catalogue.hpp"
#include "config/flags.hpp"
#include "api/operation.hpp"
#include "api/request_body.hpp"
#include "errors/classify.hpp"

namespace nv::api {

namespace {

constexpr std::string_view kFilenameHelp = "Read the request body from a YAML or JSON file ('-' for stdin)";
constexpr std::string_view kAttachmentsHelp = "Path to a file to upload as `attachments` (repeatable)";

cli::Command* FindPath(cli::Command& root, std::string_view path) {
  cli::Command* at = &root;
  while (!path.empty() && at != nullptr) {
    size_t space = path.find(' ');
    at = at->FindChild(path.substr(0, space));
    path = space == std::string_view::npos ? std::string_view() : path.substr(space + 1);
  }
  return at;
}

void AddFlags(cli::Command& cmd, const Operation& op) {
  cli::FlagSet& flags = cmd.Flags();
  if (op.body != BodyKind::None)
    flags.AddString("filename", "f", "", std::string(kFilenameHelp)).CompleteWith(cli::FileValues());
  for (const FlagSpec& f : op.flags) {
    cli::Flag* added = nullptr;
    switch (f.type) {
      case FlagType::String: added = &flags.AddString(std::string(f.flag), "", "", std::string(f.help)); break;
      case FlagType::Integer: added = &flags.AddInt(std::string(f.flag), "", 0, std::string(f.help)); break;
      case FlagType::Boolean: added = &flags.AddBool(std::string(f.flag), "", false, std::string(f.help)); break;
    }
    if (!f.values.empty()) added->CompleteWith(cli::FixedValues(f.values));
  }
  if (op.body == BodyKind::Multipart)
    flags.AddStringList("attachments", "", {}, std::string(kAttachmentsHelp), /*split_commas=*/true)
        .CompleteWith(cli::FileValues());
}

/// The command's private parameter store, bound to every local flag.
std::unique_ptr<config::Store> ParameterStore(cli::Command& cmd) {
  auto params = std::make_unique<config::Store>();
  for (const cli::Flag* f : cmd.Flags().InOrder()) config::BindFlag(*params, f->name(), *f);
  return params;
}

Status Run(const Runtime& rt, const Operation& op, cli::Command& cmd, const cli::Args& args) {
  cmd.silence_usage = true;
  // A query that cannot compile is refused before the request: found after it,
  // the change would be made and the failure would invite a second attempt.
  if (op.shape != Shape::Raw)
    if (auto st = rt.formatter->CheckSettings(); !st) return Fail(Wrap(op.name, ErrKind::Internal, st.error()));
  std::string body;
  if (op.body != BodyKind::None) {
    doc::Map body_flags;
    for (const FlagSpec& f : op.flags) {
      const cli::Flag* flag = cmd.Flags().Lookup(f.flag);
      if (!f.to_query && flag != nullptr && flag->changed()) body_flags.set(f.target, flag->value());
    }
    auto assembled = GetBody("application/json", cmd.Flags().Lookup("filename")->string_value(), body_flags,
                             op.full_replace, *rt.streams->in, *rt.logger);
    if (!assembled) return Fail(Wrap(op.name, ErrKind::Usage, assembled.error()));
    body = std::move(*assembled);
  }
  std::vector<http::FormUpload> uploads;
  if (op.body == BodyKind::Multipart)
    for (const std::string& path : cmd.Flags().Lookup("attachments")->string_list_value())
      uploads.push_back(http::FormUpload{"attachments", path});

  auto params = ParameterStore(cmd);
  // Only what the query looks at is built of the answer.
  auto keep = rt.formatter->NeededInput();
  auto result = CallOperation(rt, op, args, *params, body, uploads, keep.get(), /*print_lists=*/true);
  if (!result) return Fail(result.error());
  if (op.shape == Shape::Raw || result->printed) return {};
  if (auto st = rt.formatter->Format(result->result ? &*result->result : nullptr); !st)
    return Fail(Wrap(op.name, ErrKind::Internal, st.error()));
  return {};
}

cli::CompleteFunc OperationArgs(const Runtime& rt, const Operation& op) {
  return [&rt, &op](cli::Command&, const cli::Args& args, std::string_view partial) {
    // Arguments past the last placeholder take nothing; the shell offers nothing either.
    if (args.size() >= op.ArgCount()) return cli::Completions{{}, cli::kCompDirectiveNoFileComp};
    return rt.complete_args ? rt.complete_args(op, args, partial) : cli::Completions{};
  };
}

std::unique_ptr<cli::Command> OperationCommand(const Runtime& rt, const Operation& op,
                                               const std::function<void(cli::Command&)>& extra_flags) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = ShortUsage(op);
  cmd->short_desc = std::string(op.short_desc);
  cmd->args = cli::ExactArgs(static_cast<int>(op.ArgCount()));
  cmd->run = [&rt, &op](cli::Command& c, const cli::Args& args) { return Run(rt, op, c, args); };
  cmd->complete_args = OperationArgs(rt, op);
  // Lists and suggestions need only the names and short texts above; the rest is
  // built for the one command a run, help or completion looks at.
  cmd->setup = [&rt, &op, extra_flags](cli::Command& c) {
    c.long_desc = rt.markdown ? rt.markdown(op.LongDesc()) : std::string(op.LongDesc());
    AddFlags(c, op);
    if (extra_flags) extra_flags(c);
  };
  return cmd;
}

}  // namespace

void openapiRegister(cli::Command& root, const Runtime& rt, const std::function<void(cli::Command&)>& extra_flags) {
  root.short_desc = "Norvane API";
  root.long_desc.clear();
  for (const Group& g : Groups()) {
    cli::Command* parent = FindPath(root, g.parent);
    auto group = std::make_unique<cli::Command>();
    group->use = std::string(g.name);
    group->short_desc = std::string(g.short_desc);
    group->long_desc = std::string(g.long_desc);
    // A group's operations are built when its children are looked at: a run
    // of one command builds the commands of its own group only.
    group->DeferChildren([&rt, extra_flags, path = g.path](cli::Command& into) {
      for (const Operation& op : Operations())
        if (op.group == path) into.AddCommand(OperationCommand(rt, op, extra_flags));
    });
    parent->AddCommand(std::move(group));
  }
  for (const Operation& op : Operations())
    if (op.group.empty()) root.AddCommand(OperationCommand(rt, op, extra_flags));
}

cli::CompleteFunc CompleteArgsLike(const Runtime& rt, std::string_view key) {
  const Operation* op = FindOperation(key);
  if (op == nullptr) throw std::logic_error("no operation " + std::string(key) + " to complete like");
  return OperationArgs(rt, *op);
}

}  // namespace nv::api
