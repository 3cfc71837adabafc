#pragma once
// The few OpenSSL operations the service needs.
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

std::string sha256_hex(std::string_view bytes);

// n random bytes as 2n lower-case hex characters. Throws when the random source fails.
std::string random_hex(std::size_t n);

// The SHA-256 fingerprint of a P-256 SubjectPublicKeyInfo PEM ("SHA256:" and unpadded
// Base64url of the DER digest), or nullopt when the text is no such key.
std::optional<std::string> p256_key_fingerprint(std::string_view public_key_pem);

// True when der is a valid DER ECDSA signature of message (SHA-256) by the key.
bool verify_p256_signature(std::string_view public_key_pem, std::string_view message, std::string_view der);

}  // namespace devservice
