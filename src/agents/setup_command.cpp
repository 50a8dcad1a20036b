/*
 * Detects the agents on this machine, narrows them with Select, asks for consent where a person is
 * present, then hands the choice to Apply and reports the results. The command's setup callback
 * registers the flags, and its run callback turns them into SetupOptions for runAgentsSetup. JSON
 * goes to the out stream while notices, questions and result text go to err, so the two never mix.
 * A bad client or source ends as a usage error, a failed agent as an internal one.
 */
#include <filesystem>

#include "agents/apply.hpp"
#include "agents/commands.hpp"
#include "agents/confirm.hpp"
#include "agents/print.hpp"
#include "agents/provider.hpp"
#include "agents/select.hpp"
#include "errors/classify.hpp"
#include "ui/reporter.hpp"

namespace nv::agents {
namespace {

constexpr std::string_view kOp = "agents setup";

Error UsageError(const Error& err) { return Wrap(kOp, ErrKind::Usage, err); }

struct SetupOptions {
  std::string client;
  std::string source;
  bool yes = false;
  bool json = false;
};

std::vector<std::string> Names(const std::vector<AgentStatus>& statuses) {
  std::vector<std::string> names;
  for (const AgentStatus& st : statuses) names.push_back(st.Name);
  return names;
}

Status runAgentsSetup(const Frame& frame, const Context& ctx, const SetupOptions& opts) {
  auto env = agentsEnv(frame);
  if (!env) return std::unexpected(env.error());
  Providers providers = AllProviders(*env);
  std::vector<AgentStatus> statuses = DetectAll(ctx, providers);
  // Selection comes before any output, so an unknown or undetected --client fails without a prompt
  // and without touching an agent.
  auto selection = Select(statuses, opts.client, CallingAgent(frame.Getenv(), frame.streams.in_terminal));
  if (!selection) return Fail(UsageError(selection.error()));

  io::Writer& out = *frame.streams.out;
  io::Writer& err = *frame.streams.err;
  if (selection->statuses.empty()) {
    // Finding no agent counts as success. With --json the caller still gets a document, an empty
    // list, so it can parse the output in every successful case.
    if (opts.json) {
      writeJSON(out, std::vector<SetupResult>{});
      out.Flush();
    } else {
      err.Write("No supported coding agent found on PATH. Supported agents: " + supportedNames() + ".\n");
      err.Flush();
    }
    return {};
  }
  if (!selection->notice.empty() && !opts.json) err.Write(selection->notice + "\n");

  // The question needs all three conditions; otherwise the set-up goes ahead unasked. Declining is
  // not an error either: it returns success before Apply is reached.
  if (frame.Human() && !opts.yes && !opts.json) {
    err.Write("Found:\n");
    printAgentStatus(err, selection->statuses);
    if (!confirm(*frame.streams.in, err,
                 "\nInstall or update the Norvane plugin in " + joinNames(Names(selection->statuses)) + "?")) {
      err.Write("Nothing changed.\n");
      err.Flush();
      return {};
    }
  }
  // Pushes out the notice and any table before Apply begins its work.
  err.Flush();

  std::vector<SetupResult> results;
  if (opts.json) {
    // Progress is discarded here, since the caller asked for a document and not for a running
    // account.
    report::Discard quiet;
    results = Apply(ctx, providers, selection->statuses, opts.source, quiet);
    writeJSON(out, results);
    out.Flush();
  } else {
    std::unique_ptr<ui::Reporter> reporter = ui::NewReporter(frame.streams, *frame.env, false, *frame.clock);
    results = Apply(ctx, providers, selection->statuses, opts.source, *reporter);
    reporter->Finish();
    printSetupResults(err, results);
    err.Flush();
  }
  size_t failed = 0;
  // Counted after the results are written, so the caller sees every agent's outcome even when the
  // command fails. One failure among three agents reads "setup failed in 1 of 3 agents".
  for (const SetupResult& r : results)
    if (r.Action == "failed") ++failed;
  if (failed > 0)
    return Fail(Wrap(kOp, ErrKind::Internal,
                     Error::New("setup failed in " + std::to_string(failed) + " of " + std::to_string(results.size()) +
                                " agents")));
  return {};
}

// The checkout's absolute path, or a usage error.
Result<std::string> CheckoutDir(const std::string& source) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(source, ec);
  if (ec) return Fail(UsageError(Error::New(source + ": " + ec.message())));
  // Resolves dots without looking at the disk, which can leave a trailing slash: "." in /work
  // becomes /work/. and then /work/, and the next step cuts it to /work. The size test keeps the
  // root "/" whole.
  abs = abs.lexically_normal();
  std::string dir = abs.string();
  if (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
  // The marketplace file is the mark of a checkout. Passing `ec` keeps this from throwing, and an
  // unreadable path counts as no checkout.
  if (!std::filesystem::is_regular_file(abs / ".claude-plugin" / "marketplace.json", ec))
    return Fail(UsageError(Error::New(dir + " is not a checkout of norvanehq/agents")));
  return dir;
}

}  // namespace

std::unique_ptr<cli::Command> agentsSetupCommand(const Frame& frame) {
  auto cmd = std::make_unique<cli::Command>("setup", "Install or update the Norvane plugin in every coding agent found");
  cmd->args = cli::NoArgs();
  cmd->silence_usage = true;
  // Texts and flags are built only when this command is looked at: most starts run another one.
  cmd->setup = [](cli::Command& c) {
    c.long_desc =
        "Install the Norvane plugin in every supported coding agent found on this machine, or update it where it is "
        "installed. Run it again to update. Inside a coding agent, only that agent is set up unless --client names "
        "another.";
    cli::FlagSet& flags = c.Flags();
    flags.AddBool("yes", "y", false, "Set up every agent found without asking");
    flags.AddBool("json", "", false, "Print the result as JSON");
    flags.AddString("client", "", "", "Set up only this agent: " + SupportedIDs()).CompleteWith(ClientCandidates);
    flags.AddString("source", "", "", "Install from a local checkout of norvanehq/agents (for plugin development)")
        .MarkHidden();
  };
  cmd->run = [frame](cli::Command& c, const cli::Args&) -> Status {
    const cli::FlagSet& f = c.Flags();
    // These names must match the flags registered in the setup callback, because each Lookup
    // result is dereferenced directly. `source` stays empty unless the flag is given.
    SetupOptions opts{.client = f.Lookup("client")->string_value(),
                      .yes = f.Lookup("yes")->bool_value(),
                      .json = f.Lookup("json")->bool_value()};
    if (const std::string& source = f.Lookup("source")->string_value(); !source.empty()) {
      auto dir = CheckoutDir(source);
      if (!dir) return std::unexpected(dir.error());
      opts.source = *dir;
    }
    return runAgentsSetup(frame, Context{}, opts);
  };
  return cmd;
}

}  // namespace nv::agents
