// The platform contract on the POSIX backend.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform_contract.hpp"
#include "support/fifo.hpp"
#include "support/links.hpp"

namespace jorv::platform::contract {
namespace {

struct PosixBackend {
  static constexpr bool kNamesIgnoreCase = false;
  static constexpr char kPathListSeparator = ':';
  static constexpr const char* kTempVariable = "TMPDIR";
  static constexpr int missing_folder_error = 2;  // ENOENT
  static constexpr int kNotAFileError = EINVAL;
  static constexpr int kFolderReadError = EISDIR;
  static constexpr int kFileExistsError = EEXIST;
  static constexpr int kFolderExistsError = EEXIST;
  static constexpr int kTimeoutError = ETIMEDOUT;

  static fs::path helper() { return current_executable()->parent_path() / "contract_helper"; }

  static bool make_link(const fs::path& link, const fs::path& target, bool is_folder) {
    return jorv::testing::make_link(link, target, is_folder);
  }

  // A FIFO (opening one waits for its other end, reading one for a writer), a link to it,
  // and a link to a device.
  static NonFiles not_files(const fs::path& folder) {
    const auto fifo = folder / "fifo";
    if (!fs::exists(fifo)) {
      test::make_fifo(fifo);
      fs::create_symlink(fifo, folder / "link-to-fifo");
      fs::create_symlink("/dev/zero", folder / "link-to-device");
    }
    return {{fifo, folder / "link-to-fifo", folder / "link-to-device"},
            [fifo] {
              // A writer waits for a reader; a reader for a writer, and reads the end once it goes.
              const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
              const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
              if (writer >= 0) ::close(writer);
              if (reader >= 0) ::close(reader);
            },
            nullptr};
  }

  static bool make_special(const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

  // No umask: the folder's mode alone decides.
  static std::shared_ptr<void> open_defaults(const fs::path&) {
    const auto old = ::umask(0);
    return std::shared_ptr<void>(nullptr, [old](void*) { ::umask(old); });
  }

  static ::testing::AssertionResult owner_only(const fs::path& folder) {
    const auto perms = fs::status(folder).permissions();
    if (perms == fs::perms::owner_all) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mode " << std::oct << static_cast<unsigned>(perms);
  }

  // Running or runnable: neither gone nor left as a zombie. A process that goes while its
  // file is read fails the read with ESRCH, which a C++ stream would throw.
  static bool running(unsigned long pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return false;
    const std::string text(buf, static_cast<std::size_t>(n));
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  }
  static void kill(unsigned long pid) { ::kill(static_cast<pid_t>(pid), SIGKILL); }

  static void make_program(const fs::path& path, bool runnable) {
    put(path, "#!/bin/sh\n");
    fs::permissions(path, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }

  static void remove_tree(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  static bool replaces_open_files() { return true; }
  static bool sees_file_links() { return true; }
  static bool deletes_links() { return true; }

  static void set_env(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }
  static void unset_env(const std::string& name) { unsetenv(name.c_str()); }

  static std::vector<std::pair<std::string, bool>> app_data_cases() {
    return {{"/home/user/.local/share", true}, {"/", true},    {"", false},
            {"relative/path", false},          {"./x", false}, {"C:\\Users\\u\\AppData\\Local", false}};
  }

  // Exit codes are eight bits here.
  static std::vector<std::pair<std::string, int>> exit_cases() {
    return {{"0", 0}, {"7", 7}, {"255", 255}, {"263", 7}};
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Posix, PlatformContract, PosixBackend);

}  // namespace jorv::platform::contract
