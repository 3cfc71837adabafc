#pragma once
// The system clock as Unix time.
#include <cstdint>
#include <functional>
#include <optional>

namespace jorv::platform {

// Whole seconds since 1970-01-01 00:00:00 UTC, fractions dropped; nullopt when the
// clock is set before that instant.
std::optional<std::uint64_t> unix_seconds();

namespace testing {
// Replaces the clock for this process (an empty function restores the system clock).
// Used to place the time exactly on an expiry or before 1970.
void set_unix_seconds(std::function<std::optional<std::uint64_t>()> clock);
}  // namespace testing

}  // namespace jorv::platform
