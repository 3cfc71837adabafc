#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/unique_handle.hpp"

namespace jorv::platform {
namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The mount a folder lies on. Its device alone does not tell a folder of the same
// file system bound there, so the mount's id counts too where the system gives it.
struct Mount {
  std::uint32_t device_major = 0, device_minor = 0;
  std::uint64_t id = 0;
  bool operator==(const Mount&) const = default;
};

// The mount of the folder at path relative to dirfd (statx's arguments).
std::optional<Mount> mount_of(int dirfd, const char* path, int flags) {
  struct statx stx{};
  if (statx(dirfd, path, flags, STATX_MNT_ID, &stx) != 0) return std::nullopt;
  return Mount{stx.stx_dev_major, stx.stx_dev_minor, (stx.stx_mask & STATX_MNT_ID) != 0 ? stx.stx_mnt_id : 0};
}

// Empties the open folder fd (taken over and closed), which lies on mount. A folder
// mounted inside holds someone else's files: it is not entered, and as its mount point
// cannot be deleted either, it ends the removal like any entry that cannot be deleted.
bool remove_entries(int fd, const Mount& mount) {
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
    if (child < 0) {
      ok = false;
      break;
    }
    if (mount_of(child, "", AT_EMPTY_PATH) != mount) {
      close(child);
      ok = false;
      break;
    }
    if (!remove_entries(child, mount) || unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) {
      ok = false;
      break;
    }
  }
  return ok;
}

}  // namespace

bool remove_tree(const std::filesystem::path& path) {
  // The folder asked for may be a mount point itself: it must lie on its parent's mount.
  const auto own = path.has_filename() ? path : path.parent_path();
  const auto parent = own.has_parent_path() ? own.parent_path() : std::filesystem::path(".");
  const auto mount = mount_of(AT_FDCWD, parent.c_str(), 0);
  if (!mount) return false;
  const int fd = open(path.c_str(), kOpenFolder);
  if (fd < 0) return false;
  if (mount_of(fd, "", AT_EMPTY_PATH) != mount) {
    close(fd);
    return false;
  }
  return remove_entries(fd, *mount) && rmdir(path.c_str()) == 0;
}

}  // namespace jorv::platform
