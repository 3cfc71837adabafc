#pragma once
// The async runtime of the command layer: a few worker threads run the command
// functions, a large blocking pool runs the bodies.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "common/worker_pool.hpp"

namespace jorv::hub {

class Runtime {
 public:
  // Throws std::system_error when a thread cannot be started; nothing is left running.
  Runtime(std::size_t workers, std::size_t blocking_threads);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Lets every started command finish and answer first.
  ~Runtime();

  WorkerPool& workers() { return workers_; }
  WorkerPool& blocking() { return blocking_; }
  // Identifies each blocking job in the runtime's descriptions of abnormal ends.
  std::uint64_t next_job_id() { return ++job_ids_; }

 private:
  WorkerPool workers_;
  WorkerPool blocking_;
  std::atomic<std::uint64_t> job_ids_{0};
};

// One blocking job: the body with its values bound, giving its result as JSON or its sentence.
using BlockingJob = std::function<Result<nlohmann::ordered_json>()>;

// How a job ended without a result.
struct JobEnd {
  enum class How { failed, cancelled };
  std::uint64_t id = 0;
  How how = How::failed;
  std::optional<std::string> message;  // the failure's text, when it carried one

  // The runtime's own wording, e.g. "job 12 failed: out of memory".
  std::string description() const;
};

struct JobOutcome {
  std::optional<Result<nlohmann::ordered_json>> finished;  // empty when the job ended abnormally
  JobEnd end;
};

// Runs the job on the blocking executor and resumes the caller on its own executor when
// the job has ended; the caller's thread is free meanwhile. Always completes, also when
// the executor drops the job unrun (then as cancelled).
asio::awaitable<JobOutcome> run_blocking(asio::any_io_executor blocking, std::uint64_t job_id, BlockingJob job);

// The process's runtime, created on the first call that needs it and never torn down: a
// body still running when the hub exits must not hold up the exit. Throws what the
// constructor throws; a later call tries again.
Runtime& runtime();

}  // namespace jorv::hub
