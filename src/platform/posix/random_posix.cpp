/*
 * Fills a buffer from the kernel's random source, repeating interrupted or partial getrandom calls
 * until every byte is filled.
 */
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "platform/random.hpp"

namespace jorv::platform {

void secure_random(std::span<unsigned char> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    const auto n = getrandom(buf.data() + done, buf.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // A short read still counts, and the next round asks only for the rest.
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace jorv::platform
