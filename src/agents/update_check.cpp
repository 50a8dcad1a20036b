#include "agents/update_check.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "agents/latest_version.hpp"
#include "agents/provider.hpp"
#include "agents/versions.hpp"

namespace nv::agents {
namespace {

// One place for one text: the task can always leave its answer and end, even
// when nobody waits for it any more.
struct Mailbox {
  std::mutex mu;
  std::condition_variable ready;
  std::optional<std::string> text;

  void Put(std::string t) {
    {
      std::lock_guard lock(mu);
      text = std::move(t);
    }
    ready.notify_all();
  }
  std::optional<std::string> Take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu);
    ready.wait_for(lock, wait, [this] { return text.has_value(); });
    return text;
  }
};

std::string Check(const Context& ctx, const Env& env) {
  auto latest = LatestVersion(ctx, *env.HTTP, env.hosts.raw);
  if (!latest) return "";
  Providers providers = AllProviders(env);
  return UpdateNotice(Outdated(DetectAll(ctx, providers), *latest), *latest);
}

}  // namespace

UpdateCheckEnd StartUpdateCheck(std::shared_ptr<const Env> env, WallTime now, io::Writer& err,
                                UpdateCheckTiming timing) {
  // Without a data directory there is nowhere to remember the check: none then.
  if (env->DataDir.empty()) return [](bool) {};
  // The check counts as done when it starts: a failing one is not retried before tomorrow.
  if (!UpdateCheckDue(*env, now) || !MarkUpdateChecked(*env, now)) return [](bool) {};
  auto mailbox = std::make_shared<Mailbox>();
  auto stop = std::make_shared<std::stop_source>();
  Context ctx = Context{.stop = stop->get_token()}.WithTimeout(timing.budget);
  // Detached: a task still waiting on the network must not hold up the program's exit.
  std::thread([env, mailbox, ctx] { mailbox->Put(Check(ctx, *env)); }).detach();
  return [mailbox, stop, &err, wait = timing.wait](bool command_succeeded) {
    // After a failure the error was the last word: no notice, and no waiting for one.
    if (command_succeeded) {
      if (auto notice = mailbox->Take(wait); notice && !notice->empty()) {
        err.Write("\n" + *notice + "\n");
        err.Flush();
      }
    }
    // The task itself may go on waiting for the network, but the process is
    // about to exit: the commands it started must not outlive it. A stop
    // request kills their process groups before it returns.
    stop->request_stop();
  };
}

}  // namespace nv::agents
