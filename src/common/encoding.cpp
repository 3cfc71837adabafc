/*
 * Hexadecimal output, Base64 encoding in the standard and URL-safe alphabets through one shared
 * encoder, the digit table behind the header's Base64 decoders, and percent decoding. The encoder
 * handles full three-byte groups first, then a one- or two-byte tail with optional padding.
 */
#include "common/encoding.hpp"

#include <array>

namespace jorv::encoding {
namespace {

constexpr std::string_view kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view in, std::string_view alphabet, bool pad) {
  std::string out;
  // The padded length: 5 bytes reserve (7 / 3) * 4 = 8 characters.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each three-byte group forms a 24-bit value cut into four 6-bit alphabet indices, high bits
  // first.
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = in.size() - i;
  // One leftover byte gives two characters, the second holding four zero bits: "M" encodes to
  // "TQ", plus "==" when padded; two leftover bytes give three characters and one "=".
  if (rest == 1) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

}  // namespace

// High nibble first, so 0xA5 becomes "a5".
std::string hex_lower(std::span<const unsigned char> bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string hex_lower(std::string_view bytes) {
  return hex_lower(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStd, true); }

std::string base64url_encode(std::string_view bytes) { return encode(bytes, kUrl, false); }

std::optional<std::string> base64url_decode(std::string_view text) {
  return detail::base64_decode_unpadded<std::string>(text, true);
}

int detail::base64_digit(char c, bool url) {
  // Built once at compile time: row 0 is the standard alphabet, row 1 the URL-safe one, and every
  // other byte, "=" included, maps to -1.
  static constexpr auto kTables = [] {
    std::array<std::array<signed char, 256>, 2> t{};
    for (auto& one : t) one.fill(-1);
    for (std::size_t i = 0; i < 64; ++i) {
      t[0][static_cast<unsigned char>(kStd[i])] = static_cast<signed char>(i);
      t[1][static_cast<unsigned char>(kUrl[i])] = static_cast<signed char>(i);
    }
    return t;
  }();
  return kTables[url ? 1 : 0][static_cast<unsigned char>(c)];
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two hexadecimal characters must follow: "%41" becomes "A", while "%4" at the end or "%zz" is
    // copied unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace jorv::encoding
