/*
 * Fills the buffer from the system's preferred random generator, and throws system_error with the
 * status if a request fails.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <system_error>

#include "platform/random.hpp"

namespace jorv::platform {

void secure_random(std::span<unsigned char> buf) {
  while (!buf.empty()) {
    // Each call takes at most 2^30 bytes, so the length always fits a ULONG. For example, a 3 GiB
    // buffer takes three calls.
    const auto n = static_cast<ULONG>(std::min<std::size_t>(buf.size(), 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, buf.data(), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status))
      throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
    buf = buf.subspan(n);
  }
}

}  // namespace jorv::platform
