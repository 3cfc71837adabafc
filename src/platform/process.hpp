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
  kInherit,         // the parent's standard input, output and error
  kNullInDiscard,   // empty standard input; output and error read to their ends and dropped
};

struct SpawnOptions {
  std::filesystem::path program;           // run as given; no search
  std::vector<std::string> args;           // after the program name
  std::filesystem::path working_dir;
  // Full environment as NAME=VALUE entries; nullopt inherits the parent's unchanged.
  std::optional<std::vector<std::string>> environment;
  ChildStdio stdio = ChildStdio::kInherit;
};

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

// Starts the program and waits for it: the exit code, or 128 plus the signal number when
// a signal ended it (here; on Windows the 32-bit exit code). The error is os_error_text.
// Everything the program starts is ended when the program ends, when the time limit
// passes (the error is then os_error_text of the system's time-out code), and when the
// caller itself ends first: here through a supervising process that is the subreaper of
// the whole tree, on Windows through a job object that is killed when it closes. Neither
// reaches a process that something outside the tree starts for the program (a service,
// an out-of-process COM server, a D-Bus activated program).
[[nodiscard]] Result<int> spawn_and_wait(const SpawnOptions& options,
                                         std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace jorv::platform
