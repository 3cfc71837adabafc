#pragma once
// SHA-256 of bytes, whole or fed in pieces.
#include <array>
#include <string_view>

#include "common/unique_handle.hpp"

namespace jorv::crypto {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest of everything fed so far; the object starts over afterwards.
  Sha256Digest finish();

 private:
  // Each backend's hash state and its release.
  static void release(void* ctx) noexcept;
  UniquePtr<void, release> ctx_;
};

Sha256Digest sha256(std::string_view bytes);

}  // namespace jorv::crypto
