/*
 * One mutex for the whole process, created on first use and shared by every caller.
 */
#include "installer/lifecycle_lock.hpp"

namespace jorv::installer {

std::mutex& lifecycle_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace jorv::installer
