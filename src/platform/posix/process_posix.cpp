#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <string_view>
#include <thread>

#include "platform/fs.hpp"
#include "platform/posix/spawn_posix.hpp"
#include "platform/process.hpp"

namespace jorv::platform {
namespace {

// A started child: its pid and, for kNullInDiscard, the read end of its output pipe.
struct Child {
  pid_t pid = -1;
  int output_fd = -1;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// new_session: no hangup of the caller's terminal and no signal to the caller's process
// group reaches the program. Without it the program is a plain posix_spawn child: the
// caller's session, group, ignored signals and signal mask.
Result<Child> start(const SpawnOptions& options, bool new_session) {
  FileActions actions;
  SpawnAttributes attributes;
  int pipe_fds[2] = {-1, -1};
  int rc = 0;
  if (options.stdio == ChildStdio::kNullInDiscard) {
    // Close-on-exec so children started by other threads meanwhile do not hold it open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], STDERR_FILENO);
  }
  // Descriptors of ours beyond the three streams must not leak into a program that may
  // outlive us.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  if (rc == 0 && !options.working_dir.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir.c_str());
  }

  SpawnText text(options);
  if (rc == 0 && new_session) rc = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, text.program(), actions.get(), attributes.get(), text.argv(), text.envp());
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (rc != 0) {
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    return fail(os_error_text(rc));
  }
  return Child{pid, pipe_fds[0]};
}

int exit_code(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

// Drains the child's output, if captured, then reaps it: its exit code, or the errno of
// the failed wait.
Result<int> finish(const Child& child) {
  if (child.output_fd >= 0) {
    char sink[4096];
    for (;;) {
      const ssize_t n = read(child.output_fd, sink, sizeof sink);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    close(child.output_fd);
  }
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  return exit_code(status);
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

std::vector<std::string> environment_with(const std::string& name, const std::string& value) {
  std::vector<std::string> entries;
  const std::string prefix = name + "=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!text.starts_with(prefix)) entries.emplace_back(text);
  }
  entries.push_back(prefix + value);
  return entries;
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return std::filesystem::path(name);
    return std::nullopt;
  }
  const auto search = get_env("PATH");
  std::string_view dirs = search ? std::string_view(*search) : std::string_view("/usr/local/bin:/usr/bin:/bin");
  while (true) {
    const auto colon = dirs.find(':');
    const auto dir = dirs.substr(0, colon);
    // An empty entry would mean the current folder, which is never searched.
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Status spawn_detached(const SpawnOptions& options) {
  // The reaper thread exists before the child does, so a child is never started without
  // someone to collect it.
  std::promise<Status> started;
  auto started_future = started.get_future();
  try {
    std::thread([options, started = std::move(started)]() mutable {
      auto child = start(options, true);
      if (!child) {
        started.set_value(std::unexpected(child.error()));
        return;
      }
      started.set_value({});
      (void)finish(*child);
    }).detach();
  } catch (const std::system_error& e) {
    return fail(os_error_text(e.code().value()));
  }
  return started_future.get();
}

Result<int> spawn_and_wait(const SpawnOptions& options) {
  auto child = start(options, false);
  if (!child) return std::unexpected(child.error());
  return finish(*child);
}

}  // namespace jorv::platform
