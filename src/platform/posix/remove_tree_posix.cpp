#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unique_handle.hpp"

namespace jorv::platform {
namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Empties the open folder fd (taken over and closed).
bool remove_entries(int fd) {
  const UniquePtr<DIR, closedir> owned(fdopendir(fd));
  if (!owned) {
    close(fd);
    return false;
  }
  DIR* dir = owned.get();
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Anything but a real folder, links included, goes with one unlink.
    if (unlinkat(dirfd(dir), name, 0) == 0) continue;
    if (errno != EISDIR) {
      ok = false;
      break;
    }
    const int child = openat(dirfd(dir), name, kOpenFolder);
    if (child < 0 || !remove_entries(child) || unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) {
      ok = false;
      break;
    }
  }
  return ok;
}

}  // namespace

bool remove_tree(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), kOpenFolder);
  if (fd < 0) return false;
  return remove_entries(fd) && rmdir(path.c_str()) == 0;
}

}  // namespace jorv::platform
