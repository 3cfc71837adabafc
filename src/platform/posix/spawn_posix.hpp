#pragma once
// The argument and environment blocks of a program to start, in the form exec takes them,
// and what the starting code of this backend shares.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/process.hpp"

extern char** environ;

namespace jorv::platform {

// Whether reap_own_children took SIGCHLD back from an ignoring caller: what this process
// starts must then get it ignored, though this process no longer ignores it.
bool caller_ignored_child_exits();

// All of it, through interruptions; what cannot be written is dropped. Only a system call,
// so a fork of a caller with other threads may use it.
inline void write_all_raw(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Reads and closes the read end of a close-on-exec pipe that a child writes its errno to
// when it cannot exec: that errno, or 0 once the program runs (the exec closes the pipe).
inline int read_exec_error(int fd) {
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(fd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got > 0 ? error : 0;
}

class SpawnText {
 public:
  explicit SpawnText(const SpawnOptions& options) {
    argv_text_.reserve(options.args.size() + 1);
    argv_text_.push_back(options.program.string());
    argv_text_.insert(argv_text_.end(), options.args.begin(), options.args.end());
    argv_ = pointer_block(argv_text_);
    if (options.environment) {
      env_text_ = *options.environment;
      env_ = pointer_block(env_text_);
    }
  }
  SpawnText(const SpawnText&) = delete;
  SpawnText& operator=(const SpawnText&) = delete;

  const char* program() const { return argv_text_.front().c_str(); }
  char* const* argv() { return argv_.data(); }
  // The given environment, or the caller's.
  char* const* envp() { return env_.empty() ? environ : env_.data(); }

 private:
  static std::vector<char*> pointer_block(std::vector<std::string>& entries) {
    std::vector<char*> block;
    block.reserve(entries.size() + 1);
    for (auto& entry : entries) block.push_back(entry.data());
    block.push_back(nullptr);
    return block;
  }

  std::vector<std::string> argv_text_;
  std::vector<std::string> env_text_;
  std::vector<char*> argv_;
  std::vector<char*> env_;
};

}  // namespace jorv::platform
