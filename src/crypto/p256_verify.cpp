#include "crypto/p256_verify.hpp"

#include <array>
#include <cstring>

namespace jorv::crypto {
namespace {

constexpr std::array<unsigned char, 32> kOrder = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                                  0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// Reads one minimally encoded positive INTEGER below the order; advances in.
bool read_scalar(std::string_view& in) {
  if (in.size() < 2 || static_cast<unsigned char>(in[0]) != 0x02) return false;
  const std::size_t len = static_cast<unsigned char>(in[1]);
  if (len == 0 || len > 33 || in.size() < 2 + len) return false;
  std::string_view v = in.substr(2, len);
  in.remove_prefix(2 + len);
  const auto first = static_cast<unsigned char>(v[0]);
  if (first & 0x80) return false;  // negative
  if (first == 0) {
    // A leading zero only to keep the next byte's high bit from reading as a sign.
    if (v.size() == 1 || !(static_cast<unsigned char>(v[1]) & 0x80)) return false;
    v.remove_prefix(1);
  }
  if (v.size() > kOrder.size()) return false;
  if (v.size() < kOrder.size()) return true;  // shorter than n and non-zero
  return std::memcmp(v.data(), kOrder.data(), kOrder.size()) < 0;
}

}  // namespace

bool is_strict_p256_signature(std::string_view der) {
  if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30) return false;
  const std::size_t len = static_cast<unsigned char>(der[1]);
  // The longest signature body is 70 bytes, so only the short length form is DER.
  if (len >= 0x80 || der.size() != 2 + len) return false;
  std::string_view body = der.substr(2);
  return read_scalar(body) && read_scalar(body) && body.empty();
}

}  // namespace jorv::crypto
