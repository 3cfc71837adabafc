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

// The parent's environment with one variable set, replacing any of that name.
std::vector<std::string> environment_with(const std::string& name, const std::string& value);

// Finds a program by name on PATH, as the platform's usual program search does.
std::optional<std::filesystem::path> find_program(const std::string& name);

// Starts the program and forgets it: never waited for, never left as a zombie; it
// outlives the caller. The error is os_error_text.
[[nodiscard]] Status spawn_detached(const SpawnOptions& options);

// Starts the program and waits for it: the exit code, or 128 plus the signal number when
// a signal ended it. The error is os_error_text. Without a time limit it waits as long as
// the program runs (and, for kNullInDiscard, as long as anything holds its output open).
// With one, the program gets a process group of its own, and when it has not ended in
// time it is killed with everything it started there; the error is then
// os_error_text(ETIMEDOUT).
[[nodiscard]] Result<int> spawn_and_wait(const SpawnOptions& options,
                                         std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace jorv::platform
