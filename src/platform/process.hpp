#pragma once
// Starting child processes.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace jorv::platform {

enum class ChildStdio {
  kInherit,        // the parent's standard input, output and error
  kNullInDiscard,  // empty standard input; output and error read to their ends and dropped
};

struct SpawnOptions {
  std::filesystem::path program;  // run as given; no search
  std::vector<std::string> args;  // after the program name
  std::filesystem::path working_dir;
  // Full environment as NAME=VALUE entries; nullopt inherits the parent's unchanged.
  std::optional<std::vector<std::string>> environment;
  ChildStdio stdio = ChildStdio::kInherit;
  // spawn_and_wait with kInherit only: once the program has started, the caller lets go of
  // its own standard input and output, which are then the null device (its standard error
  // stays). The program then holds the only copies, so their other end sees their end when
  // the program closes them, not only when the caller ends. On Windows the caller's own
  // handles of them are not passed on beside the program's copies, and a stream whose
  // handle another standard stream shares stays as it is.
  bool release_own_input_output = false;
};

// For a program that waits for what it starts, first thing in main while it has no other
// thread. A caller that ignores SIGCHLD hands that on through exec, and the kernel then
// reaps the program's children when they end, before a wait can read how they ended. Here
// SIGCHLD goes back to its default for this process, and every program that this process
// starts through the functions below still gets it ignored, with the caller's other
// ignored signals. Nothing on Windows.
void reap_own_children();

// The id of the running process.
unsigned long current_process_id();

// The parent's environment with one variable set, replacing any of that name.
std::vector<std::string> environment_with(const std::string& name, const std::string& value);

// Finds a program by name on PATH, as the platform's usual program search does.
std::optional<std::filesystem::path> find_program(const std::string& name);

// Starts the program and forgets it: the caller never learns how it ends, and it is
// never left as a zombie. It outlives the caller: here it leads a session of its own, so
// neither the hangup of the caller's terminal nor a signal to the caller's process group
// reaches it. The error is os_error_text.
[[nodiscard]] Status spawn_detached(const SpawnOptions& options);

// Starts the program as a plain child and waits for it, without a time limit: its exit
// code, or 128 plus the signal number when a signal ended it (here; on Windows the exit
// code, all 32 bits). The error is os_error_text. The child is what an ordinary
// posix_spawn or CreateProcess child is: here it stays in the caller's session and process
// group and inherits the caller's ignored signals and signal mask; on Windows it gets no
// creation flag but the Unicode environment (and, for kNullInDiscard, no console window),
// no job object, and inherits every inheritable handle of the caller. Ending the caller
// does not end it, nor anything it starts. Only the program's own exit is read; with
// kNullInDiscard the output is drained until its last holder closes it, so something the
// program leaves running with its output holds the call up. Here a caller that ignores
// SIGCHLD itself cannot read the exit (the error is then ECHILD's): see reap_own_children.
[[nodiscard]] Result<int> spawn_and_wait(const SpawnOptions& options);

// Runs the program and waits for it with everything it starts: the result of
// spawn_and_wait, with the time-out as os_error_text of the system's time-out code. Its
// whole tree is ended when the program ends, when the time limit passes, and when the
// caller ends first. The program inherits the caller's ignored signals and signal mask,
// SIGCHLD among them, though the supervisor itself never ignores it.
//
// Here the program runs in a process group of its own below a supervising fork of the
// caller that is the subreaper of the tree. Every signal that would end the caller by
// default and that the caller does not ignore (hangup, interrupt, quit, TERM, ABRT, the
// user, timer, resource, I/O and real-time signals) ends the tree when it reaches the
// supervisor, as a signal to the caller's process group does. Fault signals (SEGV, BUS,
// FPE, ILL, TRAP, SYS) are left to their default action: they report a fault of the
// process itself. The caller learns the program's id and keeps a deadline of its own: when
// the supervisor is gone without a report, or its report is late, the caller kills the
// program's process group and the supervisor and fails.
// What this cannot reach: a process that something outside the tree starts for the
// program (a D-Bus activated service, a systemd unit); without /proc/thread-self/children
// (a /proc hidden or not mounted) a process that left the program's group (setsid, a
// group of its own), which the clean-up then gives up on after a bounded wait so the time
// limit holds; and, when the supervisor itself is killed by SIGKILL or a fault signal,
// a process that left the program's group.
// On Windows the program starts suspended in a job object that is killed when it closes,
// which reaches everything started below it, and only its three standard handles pass
// to it.
[[nodiscard]] Result<int> run_supervised(const SpawnOptions& options,
                                         std::optional<std::chrono::milliseconds> time_limit);

}  // namespace jorv::platform
