#pragma once
// A fixed set of threads running the work posted to one executor. Unlike a pool that
// cannot take back the threads it has started, a thread that cannot be started leaves
// nothing behind: the constructor stops and joins the ones already running and throws,
// so the caller can still answer whoever asked for the work.
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace jorv {

class WorkerPool {
 public:
  // Throws std::system_error when one of the threads cannot be started.
  explicit WorkerPool(std::size_t threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Lets the posted work finish first.
  ~WorkerPool();

  asio::io_context::executor_type get_executor() { return context_.get_executor(); }
  // Waits until every posted task, and every task those post, has run.
  void join();

 private:
  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

}  // namespace jorv
