#pragma once
// Sentences that more than one account operation gives.
namespace jorv::native {

inline constexpr const char* kConnectFirst = "Connect this Hub to your Corvilane account first.";
inline constexpr const char* kStoreUnavailable = "Windows Credential Manager is unavailable.";
inline constexpr const char* kClockInvalid = "System clock is invalid.";
inline constexpr const char* kPairingIncomplete = "Pairing response was incomplete.";
inline constexpr const char* kPairingInvalid = "Pairing response was invalid.";

}  // namespace jorv::native
