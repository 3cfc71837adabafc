/*
 * Routes a named command from the shell to its table entry and runs it off the main thread.
 * dispatch starts a detached coroutine on the runtime's worker pool. That coroutine prepares the
 * job from the call, awaits it on the blocking pool and turns its outcome into a resolve or reject
 * on the call's responder.
 */
#include "hub/dispatcher.hpp"

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace jorv::hub {
namespace {

// Three outcomes: no result (the job threw or was dropped) rejects with the command's own sentence
// or else the runtime's description, a failed result rejects with its sentence, and a value is
// serialized and then resolved.
void answer(shell::Responder& responder, const CommandEntry& entry, JobOutcome outcome) {
  if (!outcome.finished) {
    responder.reject(entry.abnormal_end.sentence().value_or(outcome.end.description()));
    return;
  }
  if (!*outcome.finished) {
    responder.reject(std::move(outcome.finished->error()));
    return;
  }
  std::string text;
  try {
    // dump can throw, for instance on strings that are not valid UTF-8, so it runs before anything
    // is sent and its failure still becomes a reject.
    text = (*outcome.finished)->dump();
  } catch (const std::exception& e) {
    responder.reject(e.what());
    return;
  }
  responder.resolve(std::move(text));
}

asio::awaitable<void> command_function(CommandEntry entry, Runtime& runtime, shell::Call call) {
  // The responder is taken out of the call first, so the catch below can still answer after the
  // call has been emptied.
  const std::shared_ptr<shell::Responder> responder = std::move(call.responder);
  try {
    Result<Job> job = entry.prepare(call);
    call = {};  // the values read now belong to the job
    if (!job) {
      responder->reject(std::move(job.error()));
      co_return;
    }
    JobOutcome outcome =
        co_await run_blocking(runtime.blocking().get_executor(), runtime.next_job_id(), std::move(*job));
    answer(*responder, entry, std::move(outcome));
  } catch (...) {
    // Outside the body only an exhausted process or a throwing shell gets here; still
    // answer once.
    responder->reject(entry.abnormal_end.sentence().value_or("the command stopped before its job ran"));
  }
}

}  // namespace

bool dispatch(const CommandTable& table, const std::function<Runtime&()>& runtime, shell::Call& call) noexcept {
  const CommandEntry* entry = table.find(call.command);
  if (entry == nullptr) return false;
  // Copied before the call is moved into the coroutine, so a failed start can still be rejected
  // here.
  const std::shared_ptr<shell::Responder> responder = call.responder;
  try {
    Runtime& r = runtime();
    asio::co_spawn(r.workers().get_executor(), command_function(*entry, r, std::move(call)), asio::detached);
  } catch (...) {
    // No runtime, or it could not take the task; the call is still ours to answer.
    if (responder) responder->reject(entry->abnormal_end.sentence().value_or("the command could not be started"));
  }
  return true;
}

bool dispatch(const CommandTable& table, Runtime& runtime, shell::Call& call) noexcept {
  return dispatch(table, [&]() -> Runtime& { return runtime; }, call);
}

bool dispatch_ipc_command(shell::Call& call) noexcept {
  return dispatch(product_commands(), std::function<Runtime&()>(&runtime), call);
}

}  // namespace jorv::hub
