#pragma once
// Hexadecimal and Base64 (RFC 4648) with strict decoders.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace jorv::encoding {

std::string hex_lower(std::span<const unsigned char> bytes);
std::string hex_lower(std::string_view bytes);

// Standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);
// Padding required and canonical (unused bits zero); nullopt otherwise.
std::optional<std::string> base64_decode(std::string_view text);

// URL-safe alphabet without padding.
std::string base64url_encode(std::string_view bytes);
// Rejects "=", characters outside the alphabet, a length of 1 mod 4 and non-zero trailing bits.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace jorv::encoding
