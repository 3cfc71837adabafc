#include "common/worker_pool.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <asio/post.hpp>

namespace jorv {
namespace {

TEST(WorkerPool, RunsPostedWorkAndFinishesItBeforeItGoes) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 50; ++i)
      asio::post(pool.get_executor(), [&, exec = pool.get_executor()] {
        // Work posted by work is finished too.
        asio::post(exec, [&] { ++ran; });
      });
  }
  EXPECT_EQ(ran, 50);
}

// Not under AddressSanitizer, whose own reservations leave no room to limit the address
// space by.
#if !defined(__SANITIZE_ADDRESS__)
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(WorkerPool, AThreadThatCannotStartLeavesNothingRunning) {
  // In a child whose address space has room for only a few thread stacks.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a pool that cannot take back its threads would hang here
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (24u << 20);
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(4);
    try {
      WorkerPool pool(64);
      _exit(2);
    } catch (const std::system_error&) {
      _exit(thread_count() == 1 ? 0 : 3);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: all threads started; 3: threads left running";
}
#endif

}  // namespace
}  // namespace jorv
