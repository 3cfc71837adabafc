/*
 * Events emitted through App become single JSON lines written by a LineWriter, whose lock keeps
 * lines from interleaving. Responder stores the first resolve or reject under its mutex and wakes
 * any thread blocked in wait or wait_for. Answers are copied out, so one Responder can be waited
 * on more than once.
 */
#include "shell/headless/headless_shell.hpp"

#include <exception>
#include <utility>

#include "shell/core.hpp"
#include "shell/desktop_folder.hpp"

namespace jorv::shell::headless {

void LineWriter::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  out_ << line << '\n';
  // Flushing under the lock makes each line reach the stream before another writer can start.
  out_.flush();
}

bool App::emit(std::string_view event, std::string_view json_payload) {
  try {
    // Parsing without exceptions marks bad JSON as discarded instead of throwing.
    const auto payload = nlohmann::ordered_json::parse(json_payload, nullptr, false);
    if (payload.is_discarded()) return false;
    // Re-written compactly so that the event stays on one line, keys in their order.
    out_.write_line("{\"event\":" + nlohmann::json(std::string(event)).dump() + ",\"payload\":" + payload.dump() + "}");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Result<std::filesystem::path> App::desktop_dir() { return desktop_folder(); }

void Responder::resolve(std::string json_text) { answer({true, std::move(json_text)}); }

void Responder::reject(nlohmann::json value) { answer({false, json_text(value)}); }

void Responder::answer(Answer answer) {
  {
    std::lock_guard lock(mutex_);
    if (answer_) return;
    answer_ = std::move(answer);
  }
  // Waiters are woken after the lock is released. A second answer returns early and wakes no one.
  answered_.notify_all();
}

Answer Responder::wait() {
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return answer_.has_value(); });
  return *answer_;
}

std::optional<Answer> Responder::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!answered_.wait_for(lock, timeout, [&] { return answer_.has_value(); })) return std::nullopt;
  return answer_;
}

}  // namespace jorv::shell::headless
