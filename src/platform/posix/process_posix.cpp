#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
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

// What reap_own_children found: set before any other thread runs, only read after.
std::atomic<bool> g_caller_ignored_child_exits{false};

// The program as an ordinary posix_spawn child, with the output pipe's write end, if any,
// as its output and error.
Result<pid_t> spawn_child(SpawnText& text, const SpawnOptions& options, int output_write, bool new_session) {
  FileActions actions;
  SpawnAttributes attributes;
  int rc = 0;
  if (output_write >= 0) {
    rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), output_write, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), output_write, STDERR_FILENO);
  }
  // Descriptors of ours beyond the three streams must not leak into a program that may
  // outlive us.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  if (rc == 0 && !options.working_dir.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir.c_str());
  }
  if (rc == 0 && new_session) rc = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, text.program(), actions.get(), attributes.get(), text.argv(), text.envp());
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

// The same child through fork and exec, with SIGCHLD ignored in between: posix_spawn
// hands on only what this process itself ignores, and reap_own_children took SIGCHLD
// back. The caller may have other threads, so between the fork and the exec the child
// only makes system calls.
Result<pid_t> fork_child(SpawnText& text, const SpawnOptions& options, int output_write, bool new_session) {
  const char* program = text.program();
  char* const* argv = text.argv();
  char* const* envp = text.envp();
  const char* working_dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();
  int exec_error[2] = {-1, -1};
  if (pipe2(exec_error, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  // No handler of ours may run in the child before the exec takes it away: every signal
  // stays blocked there until then, and the caller's mask is the program's.
  sigset_t all, mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &mask);
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction now{};
      if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL)
        ::sigaction(sig, &standard, nullptr);
    }
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, nullptr);
    int error = 0;
    if (new_session && ::setsid() < 0) error = errno;
    if (error == 0 && output_write >= 0) {
      const int null_in = ::open("/dev/null", O_RDONLY);
      if (null_in < 0 || ::dup2(null_in, STDIN_FILENO) < 0 || ::dup2(output_write, STDOUT_FILENO) < 0 ||
          ::dup2(output_write, STDERR_FILENO) < 0)
        error = errno;
    }
    if (error == 0) ::close_range(STDERR_FILENO + 1, UINT_MAX, CLOSE_RANGE_CLOEXEC);
    if (error == 0 && working_dir && ::chdir(working_dir) != 0) error = errno;
    if (error == 0) {
      ::sigprocmask(SIG_SETMASK, &mask, nullptr);
      ::execve(program, argv, envp);
      error = errno;
    }
    write_all_raw(exec_error[1], &error, sizeof error);
    ::_exit(127);
  }
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::close(exec_error[1]);
  if (pid < 0) {
    ::close(exec_error[0]);
    return fail(os_error_text(fork_error));
  }
  const int start_error = read_exec_error(exec_error[0]);
  if (start_error == 0) return pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return fail(os_error_text(start_error));
}

// new_session: no hangup of the caller's terminal and no signal to the caller's process
// group reaches the program. Without it the program is a plain child, as posix_spawn makes
// one: the caller's session, group, ignored signals and signal mask.
Result<Child> start(const SpawnOptions& options, bool new_session) {
  int pipe_fds[2] = {-1, -1};
  // Close-on-exec so children started by other threads meanwhile do not hold it open.
  if (options.stdio == ChildStdio::kNullInDiscard && pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  SpawnText text(options);
  const auto pid = caller_ignored_child_exits() ? fork_child(text, options, pipe_fds[1], new_session)
                                                : spawn_child(text, options, pipe_fds[1], new_session);
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (!pid) {
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    return std::unexpected(pid.error());
  }
  return Child{*pid, pipe_fds[0]};
}

// The caller's own standard input and output on the null device, so that the program's
// are the only copies left.
void release_input_output() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);
  if (null > STDERR_FILENO)
    ::close(null);
  else
    ::fcntl(null, F_SETFD, 0);  // it is one of the three itself: no longer close-on-exec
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

bool caller_ignored_child_exits() { return g_caller_ignored_child_exits.load(std::memory_order_relaxed); }

void reap_own_children() {
  struct sigaction now{};
  if (::sigaction(SIGCHLD, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) return;
  struct sigaction standard{};
  standard.sa_handler = SIG_DFL;
  if (::sigaction(SIGCHLD, &standard, nullptr) == 0) g_caller_ignored_child_exits.store(true);
}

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
  const bool release = options.release_own_input_output && options.stdio == ChildStdio::kInherit;
  // What the caller wrote before still comes before the program's output.
  if (release) std::fflush(stdout);
  auto child = start(options, false);
  if (!child) return std::unexpected(child.error());
  if (release) release_input_output();
  return finish(*child);
}

}  // namespace jorv::platform
