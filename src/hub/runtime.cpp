#include "hub/runtime.hpp"

#include <exception>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace jorv::hub {
namespace {

JobOutcome run_job(BlockingJob& job, std::uint64_t id) noexcept {
  JobOutcome outcome;
  outcome.end.id = id;
  try {
    outcome.finished = job();
  } catch (const std::exception& e) {
    outcome.end.message = e.what();
  } catch (...) {
    // Unfinished without a message: the command answers with its abnormal-end sentence.
  }
  return outcome;
}

// Holds the awaiting coroutine's completion handler until the job has ended; completes
// it as cancelled when the pool destroys the job without running it.
template <typename Handler>
class Task {
 public:
  Task(Handler handler, BlockingJob job, std::uint64_t id)
      : handler_(std::move(handler)), job_(std::move(job)), id_(id) {}
  Task(Task&& other) noexcept : handler_(std::move(other.handler_)), job_(std::move(other.job_)), id_(other.id_) {
    other.handler_.reset();
  }
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (!handler_) return;
    JobOutcome outcome;
    outcome.end = {id_, JobEnd::How::cancelled, std::nullopt};
    try {
      complete(std::move(outcome));
    } catch (...) {
      // Out of memory while the pool shuts down: nothing is left to answer with.
    }
  }

  void operator()() {
    JobOutcome outcome = run_job(job_, id_);
    job_ = nullptr;  // the body's values are freed before the answer is written
    complete(std::move(outcome));
  }

 private:
  void complete(JobOutcome outcome) {
    Handler handler = std::move(*handler_);
    handler_.reset();
    auto executor = asio::get_associated_executor(handler);
    asio::post(executor, [h = std::move(handler), o = std::move(outcome)]() mutable { std::move(h)(std::move(o)); });
  }

  std::optional<Handler> handler_;
  BlockingJob job_;
  std::uint64_t id_;
};

}  // namespace

std::string JobEnd::description() const {
  std::string text = "job " + std::to_string(id);
  if (how == How::cancelled) return text + " was cancelled";
  text += " failed";
  if (message) text += ": " + *message;
  return text;
}

asio::awaitable<JobOutcome> run_blocking(asio::any_io_executor blocking, std::uint64_t job_id, BlockingJob job) {
  auto initiation = [blocking, job_id](auto handler, BlockingJob job) {
    using Handler = decltype(handler);
    try {
      asio::post(blocking, Task<Handler>(std::move(handler), std::move(job), job_id));
    } catch (...) {
      // The pool could not take the job: the task, destroyed unrun, has answered as cancelled.
    }
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void(JobOutcome)>(initiation, asio::use_awaitable,
                                                                               std::move(job));
}

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads) : workers_(workers), blocking_(blocking_threads) {}

Runtime::~Runtime() {
  // Workers first: their tasks still post jobs and wait for them.
  workers_.join();
  blocking_.join();
}

Runtime& runtime() {
  static Runtime* const instance = new Runtime(4, 64);
  return *instance;
}

}  // namespace jorv::hub
