// run_supervised on this host. The program runs in a process group of its own below a
// supervisor: a fork of the caller that is the subreaper of everything the program
// starts, so a process that leaves the program's group or session (setsid, a double fork)
// still has the supervisor as an ancestor and comes back to it when its parent ends. When
// the program ends, when its time is up, when the caller itself ends, or when a signal
// that would end the caller reaches the supervisor too (a terminal's Ctrl-C, Ctrl-\ or
// hangup, a TERM to the caller's group), the supervisor kills the program's group and
// every process below it, collects them, and reports. The caller may have other threads,
// so between the fork and its exit the supervisor only makes system calls: no allocation,
// no locks.
//
// The caller does not depend on the supervisor for its own limit: it learns the
// program's id first, and when the supervisor goes without a report, or reports late, it
// kills the program's group itself.
//
// What this cannot reach: a process that something outside the tree starts on the
// program's behalf (a D-Bus activated service, a systemd unit), one that forks faster
// than it can be killed, and, without the kernel's list of children, one that left the
// program's group.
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
#include <chrono>
#include <climits>

#include "platform/fs.hpp"
#include "platform/posix/spawn_posix.hpp"
#include "platform/process.hpp"

namespace jorv::platform {
namespace {

// What the supervisor reports to the caller in one write.
// The first is kStarted with the program's id; the last is one of the others.
struct Report {
  enum Kind : int { kStarted, kExited, kNotStarted, kTimedOut } kind;
  int value;  // the program's id, its exit code, or the errno of the failed start
};

// How long the clean-up may wait for the tree to go after the kills.
constexpr long kCleanupLimitMs = 2000;
// How long after the time limit the caller waits for the supervisor's report before it
// ends the program's group itself: longer than the clean-up takes.
constexpr std::chrono::milliseconds kReportGrace{5000};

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
  sigset_t caller_ignored;  // every signal the caller ignores, for the program to ignore too
  // The signals that end the supervisor's watch: the ending signals the caller does not
  // ignore, blocked in the caller's thread across the fork so none is lost before the
  // supervisor reads them.
  sigset_t ending;
};

// The signals whose default action ends a process, but for the fault signals (SEGV, BUS,
// FPE, ILL, TRAP, SYS): those report a fault of the process they reach, and a supervisor
// that faults cannot clean up anyway. PIPE the supervisor ignores: a caller that is gone
// must not end it before it has killed the tree.
void add_ending_signals(sigset_t* set) {
  constexpr int kNamed[] = {
      SIGHUP,    SIGINT,    SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
      SIGTERM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  for (const int sig : kNamed) sigaddset(set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(set, sig);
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

// The moment ms milliseconds from now, on CLOCK_MONOTONIC.
timespec deadline_after(long long ms) {
  timespec at{};
  ::clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += static_cast<time_t>(ms / 1000);
  at.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

// The whole milliseconds from now to then, rounded up, so that a wait that long reaches
// it; 0 once it has passed.
int ms_until(const timespec& then) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long left_ns = (then.tv_sec - now.tv_sec) * 1000000000LL + (then.tv_nsec - now.tv_nsec);
  if (left_ns <= 0) return 0;
  return static_cast<int>(std::min<long long>((left_ns + 999999) / 1000000, INT_MAX));
}

// The milliseconds left until the deadline, at least 0; -1 without one.
int poll_timeout(const Plan& plan) { return plan.has_deadline ? ms_until(plan.deadline) : -1; }

// Reads every pending signal; true when one of them was an ending one.
bool drain(int signals) {
  signalfd_siginfo info;
  bool ending = false;
  while (::read(signals, &info, sizeof info) > 0) {
    if (info.ssi_signo != SIGCHLD) ending = true;
  }
  return ending;
}

// SIGKILL to every child the supervisor has now, as the kernel lists them.
void kill_children() {
  const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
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
        pid = 0;
        in_number = false;
      }
    }
  }
  if (in_number) ::kill(static_cast<pid_t>(pid), SIGKILL);
  ::close(fd);
}

[[noreturn]] void start_program(const Plan& plan, int exec_error) {
  // A group of its own, which the supervisor and the caller can end as one.
  ::setpgid(0, 0);
  // The caller's dispositions as exec passes them on (what it ignores stays ignored), and
  // its mask, not the supervisor's.
  struct sigaction standard{};
  standard.sa_handler = SIG_DFL;
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP)
      ::sigaction(sig, ::sigismember(&plan.caller_ignored, sig) == 1 ? &ignore : &standard, nullptr);
  ::sigprocmask(SIG_SETMASK, &plan.caller_mask, nullptr);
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
  struct sigaction standard{};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &standard, nullptr);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  // What the caller ignores, the supervisor ignores too: the program then runs on as the
  // caller does. But for SIGCHLD, which the program still gets ignored: ignored here, the
  // kernel would reap the program at its end before the supervisor could read it.
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGCHLD && ::sigismember(&plan.caller_ignored, sig) == 1) ::sigaction(sig, &ignore, nullptr);
  ::sigaction(SIGPIPE, &ignore, nullptr);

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
  // Also here, so the group exists before the caller learns its id.
  ::setpgid(program, program);
  const Report started{Report::kStarted, program};
  write_all_raw(plan.report_write, &started, sizeof started);
  const int start_error = read_exec_error(exec_error[0]);

  bool ended = start_error != 0;  // a failed start leaves nothing to wait for but the process
  int status = 0;
  bool timed_out = false;
  while (!ended) {
    // Only the program's own status counts: an orphan of its tree reaped in the same round
    // must not stand for it.
    int reaped = 0;
    pid_t r = 0;
    while ((r = ::waitpid(-1, &reaped, WNOHANG)) > 0) {
      if (r == program) {
        status = reaped;
        ended = true;
      }
    }
    if (ended) break;
    if (r < 0 && errno == ECHILD) break;  // the program is gone unread: nothing to wait for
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
  // children on to the supervisor, which finds them in the next round. Without the
  // kernel's list of children only the program's group can be found; what left it is
  // given up on after a bounded wait, so the call still ends in time.
  const timespec cleanup_deadline = deadline_after(kCleanupLimitMs);
  bool group_gone = false;
  for (;;) {
    // Once empty the group never fills again, and its id may then be reused.
    if (!group_gone && ::kill(-program, SIGKILL) != 0 && errno == ESRCH) group_gone = true;
    if (!ended) ::kill(program, SIGKILL);  // also when it left its group
    kill_children();
    pid_t r = 0;
    int other = 0;
    while ((r = ::waitpid(-1, &other, WNOHANG)) > 0) {
      if (r == program && !ended) {
        status = other;
        ended = true;
      }
    }
    if (r < 0 && errno == ECHILD) break;
    const int left = ms_until(cleanup_deadline);
    if (left == 0) break;
    // A child the list did not show yet (one being reparented) is in the next round; the
    // wait ends early at the next child's end.
    pollfd fd{signals, POLLIN, 0};
    ::poll(&fd, 1, std::min(left, 100));
    drain(signals);
  }

  if (start_error != 0) {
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

Result<int> run_supervised(const SpawnOptions& options, std::optional<std::chrono::milliseconds> time_limit) {
  SpawnText text(options);
  Plan plan{};
  plan.program = text.program();
  plan.argv = text.argv();
  plan.envp = text.envp();
  plan.working_dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();
  plan.discard_output = options.stdio == ChildStdio::kNullInDiscard;
  plan.has_deadline = time_limit.has_value();
  if (time_limit) plan.deadline = deadline_after(time_limit->count());
  // The caller's own deadline: the supervisor's report may come a little after the limit.
  const auto caller_deadline = time_limit ? std::chrono::steady_clock::now() + *time_limit + kReportGrace
                                          : std::chrono::steady_clock::time_point::max();
  ::pthread_sigmask(SIG_SETMASK, nullptr, &plan.caller_mask);
  sigset_t candidates;
  sigemptyset(&candidates);
  add_ending_signals(&candidates);
  sigemptyset(&plan.caller_ignored);
  sigemptyset(&plan.ending);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now{};
    if (::sigaction(sig, nullptr, &now) != 0) continue;  // one the C library keeps to itself
    if (now.sa_handler == SIG_IGN)
      sigaddset(&plan.caller_ignored, sig);
    else if (sigismember(&candidates, sig) == 1)
      sigaddset(&plan.ending, sig);
  }
  if (caller_ignored_child_exits()) sigaddset(&plan.caller_ignored, SIGCHLD);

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

  // Drops the program's output until the final report comes; what still holds the output
  // then is no reason to wait.
  pid_t program = -1;
  Report got{Report::kNotStarted, ECHILD};
  std::size_t report_bytes = 0;
  bool reported = false, report_open = true, late = false;
  bool output_open = output_read.get() >= 0;
  while (!reported && report_open) {
    int timeout = -1;
    if (time_limit) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(caller_deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        late = true;
        break;
      }
      timeout = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    }
    pollfd fds[2] = {{report_read.get(), POLLIN, 0}, {output_open ? output_read.get() : -1, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      auto* into = reinterpret_cast<char*>(&got) + report_bytes;
      const ssize_t n = ::read(report_read.get(), into, sizeof got - report_bytes);
      if (n > 0) report_bytes += static_cast<std::size_t>(n);
      if (n == 0 || (n < 0 && errno != EINTR)) report_open = false;
      if (report_bytes == sizeof got) {
        report_bytes = 0;
        if (got.kind == Report::kStarted)
          program = got.value;
        else
          reported = true;
      }
    }
    if (fds[1].revents != 0) {
      char sink[4096];
      const ssize_t n = ::read(output_read.get(), sink, sizeof sink);
      if (n == 0 || (n < 0 && errno != EINTR)) output_open = false;
    }
  }
  if (!reported) {
    // The supervisor is gone without a report, or stuck: what it would have ended, the
    // caller ends. Only the group: the program's id alone may be another's by now. The
    // supervisor only while its report stays open, which it holds until it ends: once
    // ended, a caller that ignores SIGCHLD no longer holds it as a zombie, and its id too
    // may be another's.
    if (report_open) ::kill(supervisor, SIGKILL);
    if (program > 0) ::kill(-program, SIGKILL);
  }
  int status = 0;
  while (::waitpid(supervisor, &status, 0) < 0 && errno == EINTR) {
  }
  if (late) return fail(os_error_text(ETIMEDOUT));
  if (!reported) return fail(os_error_text(ECHILD));
  switch (got.kind) {
    case Report::kExited:
      return got.value;
    case Report::kTimedOut:
      return fail(os_error_text(ETIMEDOUT));
    case Report::kStarted:
    case Report::kNotStarted:
      break;
  }
  return fail(os_error_text(got.value));
}

}  // namespace jorv::platform
