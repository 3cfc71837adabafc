/*
 * Implements the file-system facilities with POSIX calls, turning errno into os_error_text right
 * after each failing call. Files are opened with O_NONBLOCK so that a pipe or device cannot make
 * the open wait. regular_file then checks the type with fstat and clears O_NONBLOCK before the
 * descriptor goes into a ReadFile or WriteFile. FileHandle and UniquePtr close descriptors and
 * folder streams on every return path.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/fs.hpp"

namespace jorv::platform {
namespace {

// errno must be read immediately after the failing call, because any later call may overwrite it.
Sentence last_error() { return os_error_text(errno); }

}  // namespace

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<std::filesystem::path> local_app_data() {
  const auto value = get_env("LOCALAPPDATA");
  if (!value) return fail("Windows app storage is unavailable.");
  // Only a leading "/" is accepted as absolute, so an empty value is reported as invalid.
  if (!value->starts_with('/')) return fail("Windows app storage path is invalid.");
  return std::filesystem::path(*value);
}

Result<std::filesystem::path> temp_folder() {
  const auto value = get_env("TMPDIR");
  // An empty TMPDIR counts as unset.
  if (!value || value->empty()) return std::filesystem::path("/tmp");
  std::error_code ec;
  // A relative value is taken against the current folder: TMPDIR=tmp with current folder /home/u
  // gives /home/u/tmp.
  auto folder = std::filesystem::absolute(*value, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return folder;
}

std::string os_error_text(int error_code) {
  return std::system_category().message(error_code) + " (os error " + std::to_string(error_code) + ")";
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
  // realpath allocates the result itself when given nullptr, and free releases it.
  const UniquePtr<char, ::free> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return fail(last_error());
  return std::filesystem::path(resolved.get());
}

Result<FileInfo> metadata(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(last_error());
  return FileInfo{S_ISDIR(st.st_mode), S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

Result<FileInfo> own_metadata(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return fail(last_error());
  // lstat reports the link itself, so a link gives false for both is_folder and is_regular.
  return FileInfo{S_ISDIR(st.st_mode), S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The result is resolved through the /proc/self/exe link by realpath.
Result<std::filesystem::path> current_executable() { return canonical("/proc/self/exe"); }

void close_native_file(NativeFile file) noexcept { ::close(file); }

namespace {

// Takes over a descriptor opened with O_NONBLOCK (so that opening a pipe or device never
// waited) and keeps it only when it is a regular file, then in blocking mode.
Result<FileHandle> regular_file(FileHandle fd) {
  // When the open failed, errno still holds the open's error.
  if (!fd) return fail(last_error());
  struct stat st{};
  int error = 0;
  if (::fstat(fd.get(), &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    // A folder is reported as EISDIR, and every other type that is not a regular file as EINVAL.
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (const int flags = ::fcntl(fd.get(), F_GETFL);
             flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error == 0) return fd;
  return fail(os_error_text(error));
}

}  // namespace

Result<ReadFile> ReadFile::open(const std::filesystem::path& path) {
  auto handle = regular_file(FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)));
  if (!handle) return std::unexpected(handle.error());
  return ReadFile(handle->release());
}

Result<std::size_t> ReadFile::read_some(std::span<char> buf) {
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
    // A return of 0 means end of file. Only EINTR loops back to retry.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(last_error());
  }
}

Result<WriteFile> WriteFile::open(const std::filesystem::path& path, Mode mode) {
  // kCreateNew maps to O_EXCL, which together with O_CREAT fails when the name exists. O_NOFOLLOW
  // fails the open when the last component is a link. The mode 0644 is further reduced by the
  // umask.
  const int how = mode == Mode::kAppend ? O_APPEND : mode == Mode::kTruncate ? O_TRUNC : O_EXCL;
  auto handle = regular_file(
      FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | how, 0644)));
  if (!handle) return std::unexpected(handle.error());
  return WriteFile(handle->release());
}

Status WriteFile::write_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    // A write that accepts zero bytes is reported as EIO rather than retried, which would loop
    // forever.
    if (n == 0) return fail(os_error_text(EIO));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status WriteFile::flush() {
  if (::fsync(fd_.get()) != 0) return fail(last_error());
  return {};
}

Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  const UniquePtr<DIR, ::closedir> dir(::opendir(folder.c_str()));
  if (!dir) return fail(last_error());
  std::vector<FolderEntry> out;
  for (;;) {
    // errno is cleared first, because a null return from readdir means either the end of the
    // folder or an error, and only errno tells which.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno != 0) return fail(last_error());
      return out;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some file systems give no type. The entry is then examined with fstatat relative to the open
    // folder, without following a link.
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_error());
      // Types not matched here stay DT_UNKNOWN and become kOther below.
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    using Type = FolderEntry::Type;
    const Type t = type == DT_REG   ? Type::kFile
                   : type == DT_DIR ? Type::kFolder
                   : type == DT_LNK ? Type::kLink
                                    : Type::kOther;
    out.push_back({std::string(name), t});
  }
}

Status rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_error());
  return {};
}

Status rename_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Linux moves a folder under a running program; opening its file for writing is the
  // one test that tells, failing with ETXTBSY. What lies under a name by the time of the
  // open may no longer be the listed file: a link is not followed, and a pipe or device
  // does not make the open wait.
  if (const auto entries = list_folder(from)) {
    // If the folder cannot be listed, the check is skipped and the rename is still tried.
    for (const auto& e : *entries) {
      if (e.type != FolderEntry::Type::kFile) continue;
      const FileHandle fd(::open((from / e.name).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
      // Only ETXTBSY stops the move, and every other open failure is ignored. A descriptor that
      // did open is closed at once when fd goes out of scope.
      if (!fd && errno == ETXTBSY) return fail(os_error_text(ETXTBSY));
    }
  }
  return platform::rename(from, to);
}

Status hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), 0) != 0) return fail(last_error());
  return {};
}

Status create_folder(const std::filesystem::path& path) {
  // The requested mode 0777 is reduced by the umask.
  if (::mkdir(path.c_str(), 0777) != 0) return fail(last_error());
  return {};
}

Status open_exclusively(const std::filesystem::path& path) {
  // Nothing shares or refuses sharing here; a running program refuses a write open.
  const FileHandle fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail(last_error());
  return {};
}

Status create_private_folder(const std::filesystem::path& path) {
  // The mode 0700 applies from creation, and the umask can only remove bits from it.
  if (::mkdir(path.c_str(), 0700) != 0) return fail(last_error());
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  // ENOENT is ignored, so deleting a missing file succeeds.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(last_error());
  return {};
}

Status make_runnable(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(last_error());
  // The existing permission and special bits are kept and execute is added for owner, group and
  // others: mode 0644 becomes 0755.
  if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) != 0) return fail(last_error());
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  // An empty folder means the current one; the parent_path of "file.txt" is empty.
  const FileHandle fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(last_error());
  // The error is read before the folder is closed, which may set errno again.
  if (::fsync(fd.get()) != 0) return fail(last_error());
  return {};
}

}  // namespace jorv::platform
