#pragma once
// The async runtime of the command layer: a few worker threads run the command
// functions, a large blocking pool runs the bodies.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace jorv::hub {

class Runtime {
 public:
  Runtime(std::size_t workers, std::size_t blocking_threads);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  asio::thread_pool& workers() { return *workers_; }
  asio::thread_pool& blocking() { return *blocking_; }
  // Identifies each blocking job in the runtime's descriptions of abnormal ends.
  std::uint64_t next_job_id() { return ++job_ids_; }

 private:
  std::optional<asio::thread_pool> workers_;
  std::optional<asio::thread_pool> blocking_;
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

// Runs the job on the blocking pool and resumes the caller on its own executor when the
// job has ended; the caller's thread is free meanwhile. Always completes, also when the
// pool drops the job unrun.
asio::awaitable<JobOutcome> run_blocking(Runtime& runtime, BlockingJob job);

// The process's runtime, created on first use and never torn down: a body still
// running when the hub exits must not hold up the exit.
Runtime& runtime();

}  // namespace jorv::hub
