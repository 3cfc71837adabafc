#pragma once
// Pairing this computer with the user's account by a device code.
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "native/account_records.hpp"

namespace jorv::native {

[[nodiscard]] Result<Pairing> begin_pairing(std::string_view label);
[[nodiscard]] Result<PairingStatus> poll_pairing();
[[nodiscard]] Result<std::optional<Pairing>> pending_pairing();
[[nodiscard]] Result<ConnectionState> connection_state();

}  // namespace jorv::native
