#pragma once
// What a started program inherits of its caller's signals, as tests set it up and read it
// back from /proc/PID/status.
#include <signal.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jorv::testing {

// Ignores the given signals while it lives; then puts back what was there.
class IgnoringSignals {
 public:
  explicit IgnoringSignals(std::initializer_list<int> signals) {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    for (const int sig : signals) {
      old_.push_back({sig, {}});
      ::sigaction(sig, &ignore, &old_.back().second);
    }
  }
  ~IgnoringSignals() {
    for (const auto& [sig, old] : old_) ::sigaction(sig, &old, nullptr);
  }
  IgnoringSignals(const IgnoringSignals&) = delete;
  IgnoringSignals& operator=(const IgnoringSignals&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> old_;
};

// HUP and INT, as nohup, or an agent host that ignores Ctrl-C for its servers, does.
class IgnoringHangupAndInterrupt : public IgnoringSignals {
 public:
  IgnoringHangupAndInterrupt() : IgnoringSignals({SIGHUP, SIGINT}) {}
};

// CHLD, as a host that never waits for what it starts does: the kernel then reaps the
// host's children when they end, and exec hands the setting on to what the host starts. A
// test that waits for its own children meanwhile loses them too.
class IgnoringChildExits : public IgnoringSignals {
 public:
  IgnoringChildExits() : IgnoringSignals({SIGCHLD}) {}
};

// A signal's bit in a mask of the status file.
constexpr unsigned long long signal_bit(int sig) { return 1ull << (sig - 1); }

// The mask of a field of the status file ("SigIgn:", "SigBlk:"); every bit when the text
// lacks it.
inline unsigned long long status_mask(const std::string& status, std::string_view field) {
  const auto at = status.find(field);
  return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + field.size()), nullptr, 16);
}

}  // namespace jorv::testing
