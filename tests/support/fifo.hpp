#pragma once
// A FIFO planted where the hub expects a file, and a guard for code that must not wait on
// it: opening a FIFO waits for its other end, and reading one waits for a writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace jorv::test {

inline void make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Runs fn and reports whether it ended within a few seconds without anyone opening the
// FIFO's other end. When it did not, that end is opened so that fn can finish.
inline bool ends_without_waiting_on(const std::filesystem::path& fifo, std::function<void()> fn) {
  std::packaged_task<void()> task(std::move(fn));
  auto done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
    runner.join();
    return true;
  }
  // A writer waits for a reader; a reader for a writer, and reads the end once it goes.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  runner.join();
  if (reader >= 0) ::close(reader);
  return false;
}

}  // namespace jorv::test
