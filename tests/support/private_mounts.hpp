#pragma once
// A mount namespace of the calling thread's own, for tests that mount folders into the
// trees the code under test deletes: no other thread or process sees those mounts, and
// the thread goes back to where it came from at the end of the scope.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace jorv::test {

class PrivateMounts {
 public:
  PrivateMounts() {
    if (::geteuid() != 0) {
      why_not_ = "mounting needs root";
      return;
    }
    home_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (home_ < 0) {
      why_not_ = std::string("no mount namespace to come back to: ") + std::strerror(errno);
      return;
    }
    // A thread may leave its process's mount namespace (its file system attributes are
    // unshared with it), and, no longer sharing them, join the old one again afterwards.
    if (::unshare(CLONE_NEWNS) != 0) {
      why_not_ = std::string("no private mount namespace here: ") + std::strerror(errno);
      return;
    }
    entered_ = true;
    // Else a mount made here would show in the host's namespace too.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      why_not_ = std::string("cannot make the mounts private: ") + std::strerror(errno);
  }
  ~PrivateMounts() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) (void)::umount2(it->c_str(), MNT_DETACH);
    if (entered_) (void)::setns(home_, CLONE_NEWNS);
    if (home_ >= 0) ::close(home_);
  }
  PrivateMounts(const PrivateMounts&) = delete;
  PrivateMounts& operator=(const PrivateMounts&) = delete;

  // Empty when mounts can be made, else why not (for a skip).
  const std::string& why_not() const { return why_not_; }

  // An empty file system of its own at the existing folder.
  bool tmpfs(const std::filesystem::path& at) {
    return remember(::mount("jorv-test", at.c_str(), "tmpfs", 0, nullptr), at);
  }
  // The folder from shown also at the existing folder to.
  bool bind(const std::filesystem::path& from, const std::filesystem::path& to) {
    return remember(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), to);
  }

 private:
  bool remember(int result, const std::filesystem::path& at) {
    if (result != 0) return false;
    mounted_.push_back(at);
    return true;
  }

  int home_ = -1;
  bool entered_ = false;
  std::string why_not_;
  std::vector<std::filesystem::path> mounted_;
};

}  // namespace jorv::test
