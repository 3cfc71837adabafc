#pragma once
// What a started program inherits of its caller's signals, as tests set it up and read it
// back from /proc/PID/status.
#include <signal.h>

#include <string>
#include <string_view>

namespace jorv::testing {

// Ignores HUP and INT while it lives, as nohup, or an agent host that ignores Ctrl-C for its
// servers, does; then puts back what was there.
class IgnoringHangupAndInterrupt {
 public:
  IgnoringHangupAndInterrupt() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &old_hup_);
    ::sigaction(SIGINT, &ignore, &old_int_);
  }
  ~IgnoringHangupAndInterrupt() {
    ::sigaction(SIGHUP, &old_hup_, nullptr);
    ::sigaction(SIGINT, &old_int_, nullptr);
  }
  IgnoringHangupAndInterrupt(const IgnoringHangupAndInterrupt&) = delete;
  IgnoringHangupAndInterrupt& operator=(const IgnoringHangupAndInterrupt&) = delete;

 private:
  struct sigaction old_hup_{};
  struct sigaction old_int_{};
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
