/*
 * Gives Unix seconds from the system clock unless a test has installed a replacement function,
 * which sits in one mutex-guarded slot shared by every thread.
 */
#include "platform/clock.hpp"

#include <chrono>
#include <mutex>

namespace jorv::platform {
namespace {

struct Override {
  std::mutex mutex;
  std::function<std::optional<std::uint64_t>()> clock;
};

Override& override_clock() {
  static Override o;
  return o;
}

std::optional<std::uint64_t> system_unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace

std::optional<std::uint64_t> unix_seconds() {
  auto& o = override_clock();
  std::function<std::optional<std::uint64_t>()> clock;
  {
    std::scoped_lock lock(o.mutex);
    // Copied under the lock and called outside it, so a slow replacement holds no lock and a
    // concurrent set_unix_seconds cannot destroy it mid-call.
    clock = o.clock;
  }
  return clock ? clock() : system_unix_seconds();
}

void testing::set_unix_seconds(std::function<std::optional<std::uint64_t>()> clock) {
  auto& o = override_clock();
  std::scoped_lock lock(o.mutex);
  o.clock = std::move(clock);
}

}  // namespace jorv::platform
