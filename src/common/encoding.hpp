#pragma once
// Hexadecimal, Base64 (RFC 4648) with strict decoders, and percent-encoding.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace jorv::encoding {

std::string hex_lower(std::span<const unsigned char> bytes);
std::string hex_lower(std::string_view bytes);
// The value of a hexadecimal digit of either case, or -1.
int hex_digit(char c);

namespace detail {
// The digit's value in the standard (url = false) or URL-safe alphabet, or -1.
int base64_digit(char c, bool url);
// Unpadded text into any byte container; rejects a dangling character and non-zero
// unused bits.
template <typename Bytes>
std::optional<Bytes> base64_decode_unpadded(std::string_view in, bool url) {
  if (in.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(in.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (const char c : in) {
    const int v = base64_digit(c, url);
    if (v < 0) return std::nullopt;
    acc = ((acc << 6) | static_cast<unsigned>(v)) & 0xFFFFu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<typename Bytes::value_type>((acc >> bits) & 0xFF));
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}
}  // namespace detail

// Standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);
// Padding required and canonical (unused bits zero); nullopt otherwise. Decodes straight
// into the container asked for (a zeroizing one for key material), with no other copy.
template <typename Bytes = std::string>
std::optional<Bytes> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return detail::base64_decode_unpadded<Bytes>(text.substr(0, text.size() - pad), false);
}

// URL-safe alphabet without padding.
std::string base64url_encode(std::string_view bytes);
// Rejects "=", characters outside the alphabet, a length of 1 mod 4 and non-zero trailing bits.
std::optional<std::string> base64url_decode(std::string_view text);

// "%XX" with two hexadecimal digits (either case) becomes its byte; any other "%" stays
// as it is (the web's reading).
std::string percent_decode(std::string_view text);

// Each byte for which encoded(byte) holds written as "%XX" in upper-case hexadecimal.
template <typename Predicate>
std::string percent_encode(std::string_view text, Predicate encoded) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (encoded(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace jorv::encoding
