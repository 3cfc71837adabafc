#include "common/worker_pool.hpp"

namespace jorv {

WorkerPool::WorkerPool(std::size_t threads) : work_(asio::make_work_guard(context_)) {
  try {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
  } catch (...) {
    context_.stop();
    for (auto& thread : threads_) thread.join();
    throw;
  }
}

WorkerPool::~WorkerPool() { join(); }

void WorkerPool::join() {
  work_.reset();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

}  // namespace jorv
