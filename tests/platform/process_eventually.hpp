#pragma once
// Waiting for what a started process does. A hang guard only: the condition is expected
// to come true quickly, and no test depends on how quickly.
#include <chrono>
#include <thread>

namespace jorv::testing {

template <typename Pred>
bool eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace jorv::testing
