// spawn_and_wait on this host. The program runs below a supervisor: a fork of the caller
// that is the subreaper of everything the program starts, so a process that leaves the
// program's group or session (setsid, a double fork) still has the supervisor as an
// ancestor and comes back to it when its parent ends. When the program ends, when its
// time is up, when the caller itself ends, or when a signal that would end the caller
// reaches the supervisor too (a terminal's Ctrl-C or hangup, a TERM to the caller's
// group), the supervisor kills every process below it, collects them, and reports. The
// caller may have other threads, so between the fork and its exit the supervisor only
// makes system calls: no allocation, no locks.
//
// What this cannot reach: a process that something outside the tree starts on the
// program's behalf (a D-Bus activated service, a systemd unit), and one that forks faster
// than it can be killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/posix/spawn_posix.hpp"

namespace jorv::platform {
namespace {

// What the supervisor reports to the caller in one write.
struct Report {
  enum Kind : int { kExited, kNotStarted, kTimedOut } kind;
  int value;  // the exit code, or the errno of the failed start
};

// Everything the supervisor needs, made before the fork.
struct Plan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* working_dir;  // nullptr: the caller's
  bool discard_output;
  int output_write = -1;  // the output pipe's write end, for discard_output
  int report_write = -1;
  int caller_alive = -1;  // read end of a pipe whose write end only the caller holds
  bool has_deadline;
  timespec deadline;  // CLOCK_MONOTONIC
  sigset_t caller_mask;
  // The signals that end the supervisor's watch: those of kEndingSignals the caller does not
  // ignore, blocked in the caller's thread across the fork so none is lost before the
  // supervisor reads them.
  sigset_t ending;
};

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void write_all_raw(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Closes every descriptor above the standard three but the given ones.
void close_all_but(int a, int b, int c) {
  int keep[3] = {a, b, c};
  std::sort(keep, keep + 3);
  unsigned int from = 3;
  for (const int fd : keep) {
    if (fd < static_cast<int>(from)) continue;
    if (fd > static_cast<int>(from)) ::close_range(from, static_cast<unsigned int>(fd) - 1, 0);
    from = static_cast<unsigned int>(fd) + 1;
  }
  ::close_range(from, UINT_MAX, 0);
}

// The milliseconds left until the deadline, at least 0; -1 without one.
int poll_timeout(const Plan& plan) {
  if (!plan.has_deadline) return -1;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long left_ms = (plan.deadline.tv_sec - now.tv_sec) * 1000LL + (plan.deadline.tv_nsec - now.tv_nsec) / 1000000 + 1;
  if (left_ms <= 0) return 0;
  return static_cast<int>(std::min<long long>(left_ms, INT_MAX));
}

// Reads every pending signal; true when one of them was an ending one.
bool drain(int signals) {
  signalfd_siginfo info;
  bool ending = false;
  while (::read(signals, &info, sizeof info) > 0) {
    if (info.ssi_signo != SIGCHLD) ending = true;
  }
  return ending;
}

// SIGKILL to every child the supervisor has now; true when it listed any.
bool kill_children(pid_t program) {
  const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // No list to read: at least the program itself.
    return ::kill(program, SIGKILL) == 0;
  }
  bool any = false;
  long pid = 0;
  bool in_number = false;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        pid = pid * 10 + (buf[i] - '0');
        in_number = true;
      } else if (in_number) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        any = true;
        pid = 0;
        in_number = false;
      }
    }
  }
  if (in_number) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    any = true;
  }
  ::close(fd);
  return any;
}

[[noreturn]] void start_program(const Plan& plan, int exec_error) {
  ::sigprocmask(SIG_SETMASK, &plan.caller_mask, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &standard, nullptr);
  for (const int sig : kEndingSignals) ::sigaction(sig, &standard, nullptr);
  int error = 0;
  if (plan.discard_output) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in < 0 || ::dup2(null_in, STDIN_FILENO) < 0 || ::dup2(plan.output_write, STDOUT_FILENO) < 0 ||
        ::dup2(plan.output_write, STDERR_FILENO) < 0)
      error = errno;
  }
  // Nothing of the supervisor's beyond the three streams reaches the program.
  if (error == 0) ::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC);
  if (error == 0 && plan.working_dir && ::chdir(plan.working_dir) != 0) error = errno;
  if (error == 0) {
    ::execve(plan.program, plan.argv, plan.envp);
    error = errno;
  }
  write_all_raw(exec_error, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void supervise(const Plan& plan) {
  close_all_but(plan.output_write, plan.report_write, plan.caller_alive);
  // The caller's handlers mean nothing here; a write to a caller that is gone must not end
  // the supervisor before it has killed the tree.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &standard, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);

  // What the caller ignores, the supervisor ignores too: the program then runs on as the
  // caller does.
  for (const int sig : kEndingSignals)
    if (!::sigismember(&plan.ending, sig)) ::sigaction(sig, &ignore, nullptr);

  Report report{Report::kNotStarted, 0};
  sigset_t watched = plan.ending;
  sigaddset(&watched, SIGCHLD);
  int exec_error[2] = {-1, -1};
  int signals = -1;
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || ::sigprocmask(SIG_BLOCK, &watched, nullptr) != 0 ||
      (signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK)) < 0 || ::pipe2(exec_error, O_CLOEXEC) != 0) {
    report.value = errno;
    write_all_raw(plan.report_write, &report, sizeof report);
    ::_exit(0);
  }
  const pid_t program = ::fork();
  if (program == 0) start_program(plan, exec_error[1]);
  const int fork_error = errno;
  ::close(exec_error[1]);
  if (plan.output_write >= 0) ::close(plan.output_write);
  if (program < 0) {
    report.value = fork_error;
    write_all_raw(plan.report_write, &report, sizeof report);
    ::_exit(0);
  }
  // The exec error, or nothing once the program runs (the pipe closes on exec).
  int start_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(exec_error[0], &start_error, sizeof start_error);
  } while (got < 0 && errno == EINTR);
  ::close(exec_error[0]);

  bool ended = got > 0;  // a failed start leaves nothing to wait for but the process
  int status = 0;
  bool timed_out = false;
  while (!ended) {
    for (pid_t r; (r = ::waitpid(-1, &status, WNOHANG)) > 0;) {
      if (r == program) ended = true;
    }
    if (ended) break;
    pollfd fds[2] = {{signals, POLLIN, 0}, {plan.caller_alive, POLLIN, 0}};
    const int timeout = poll_timeout(plan);
    if (timeout == 0) {
      timed_out = true;
      break;
    }
    const int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;  // the caller is gone: nobody waits for the program any more
    if (drain(signals)) break;       // the signal that ends the caller's group ends the program's tree
  }

  // Everything still below the supervisor goes. A child killed here hands its own
  // children on to the supervisor, which finds them in the next round.
  for (;;) {
    kill_children(program);
    pid_t r = 0;
    int other = 0;
    while ((r = ::waitpid(-1, &other, WNOHANG)) > 0) {
      if (r == program && !ended) {
        status = other;
        ended = true;
      }
    }
    if (r < 0 && errno == ECHILD) break;
    // A child the list did not show yet (one being reparented) is in the next round; the
    // wait ends early at the next child's end.
    pollfd fd{signals, POLLIN, 0};
    ::poll(&fd, 1, 100);
    drain(signals);
  }

  if (got > 0) {
    report = {Report::kNotStarted, start_error};
  } else if (timed_out) {
    report = {Report::kTimedOut, 0};
  } else if (ended) {
    report = {Report::kExited, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status)};
  } else {
    report = {Report::kNotStarted, ECHILD};
  }
  write_all_raw(plan.report_write, &report, sizeof report);
  ::_exit(0);
}

}  // namespace

Result<int> spawn_and_wait(const SpawnOptions& options, std::optional<std::chrono::milliseconds> time_limit) {
  SpawnText text(options);
  Plan plan{};
  plan.program = text.program();
  plan.argv = text.argv();
  plan.envp = text.envp();
  plan.working_dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();
  plan.discard_output = options.stdio == ChildStdio::kNullInDiscard;
  plan.has_deadline = time_limit.has_value();
  if (time_limit) {
    ::clock_gettime(CLOCK_MONOTONIC, &plan.deadline);
    const auto ms = time_limit->count();
    plan.deadline.tv_sec += static_cast<time_t>(ms / 1000);
    plan.deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (plan.deadline.tv_nsec >= 1000000000L) {
      plan.deadline.tv_sec += 1;
      plan.deadline.tv_nsec -= 1000000000L;
    }
  }
  ::pthread_sigmask(SIG_SETMASK, nullptr, &plan.caller_mask);
  sigemptyset(&plan.ending);
  for (const int sig : kEndingSignals) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&plan.ending, sig);
  }

  // Close-on-exec, so that programs other threads start meanwhile do not hold them.
  int output[2] = {-1, -1}, report[2] = {-1, -1}, alive[2] = {-1, -1};
  if ((plan.discard_output && ::pipe2(output, O_CLOEXEC) != 0) || ::pipe2(report, O_CLOEXEC) != 0 ||
      ::pipe2(alive, O_CLOEXEC) != 0) {
    const int error = errno;
    for (const int fd : {output[0], output[1], report[0], report[1], alive[0], alive[1]})
      if (fd >= 0) ::close(fd);
    return fail(os_error_text(error));
  }
  const FileHandle output_read(output[0]), report_read(report[0]), caller_alive(alive[1]);
  plan.output_write = output[1];
  plan.report_write = report[1];
  plan.caller_alive = alive[0];

  sigset_t before_fork;
  ::pthread_sigmask(SIG_BLOCK, &plan.ending, &before_fork);
  const pid_t supervisor = ::fork();
  if (supervisor == 0) supervise(plan);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before_fork, nullptr);
  for (const int fd : {output[1], report[1], alive[0]})
    if (fd >= 0) ::close(fd);
  if (supervisor < 0) return fail(os_error_text(fork_error));

  // Drops the program's output until the report comes and the output's last holder has
  // gone, which the supervisor's clean-up makes happen.
  Report got{Report::kNotStarted, ECHILD};
  std::size_t report_bytes = 0;
  bool report_open = true;
  bool output_open = output_read.get() >= 0;
  while (report_open || output_open) {
    pollfd fds[2] = {{report_open ? report_read.get() : -1, POLLIN, 0}, {output_open ? output_read.get() : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      auto* into = reinterpret_cast<char*>(&got) + report_bytes;
      const ssize_t n = ::read(report_read.get(), into, sizeof got - report_bytes);
      if (n > 0) report_bytes += static_cast<std::size_t>(n);
      if (n == 0 || (n < 0 && errno != EINTR) || report_bytes == sizeof got) report_open = false;
    }
    if (fds[1].revents != 0) {
      char sink[4096];
      const ssize_t n = ::read(output_read.get(), sink, sizeof sink);
      if (n == 0 || (n < 0 && errno != EINTR)) output_open = false;
    }
  }
  int status = 0;
  while (::waitpid(supervisor, &status, 0) < 0 && errno == EINTR) {
  }
  if (report_bytes != sizeof got) return fail(os_error_text(ECHILD));
  switch (got.kind) {
    case Report::kExited: return got.value;
    case Report::kTimedOut: return fail(os_error_text(ETIMEDOUT));
    case Report::kNotStarted: break;
  }
  return fail(os_error_text(got.value));
}

}  // namespace jorv::platform
