#pragma once
// The operating system's preferred secure random source.
#include <span>

namespace jorv::platform {

// Fills buf with secure random bytes. Throws std::system_error when the source fails,
// which a working system never does; the command layer reports it as an abnormal end.
void secure_random(std::span<unsigned char> buf);

}  // namespace jorv::platform
