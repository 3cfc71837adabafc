#pragma once
#include <mutex>

namespace jorv::installer {

// Serialises the bodies that write into the app folder (install, restore, removal,
// shortcut) within one hub process: a second call waits, then runs.
std::mutex& lifecycle_mutex();

}  // namespace jorv::installer
