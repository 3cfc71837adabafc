#pragma once
// Containers for key material: their memory is overwritten with zeros before it is
// released, on every path (reallocation, destruction, exceptions).
#include <cstddef>
#include <string>
#include <vector>

#include <openssl/crypto.h>

namespace jorv::crypto {

template <typename T>
struct ZeroizingAllocator {
  using value_type = T;
  ZeroizingAllocator() noexcept = default;
  template <typename U>
  ZeroizingAllocator(const ZeroizingAllocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  bool operator==(const ZeroizingAllocator<U>&) const noexcept {
    return true;
  }
};

// Text that holds key material. Short texts live inside the object (no allocation);
// key texts are always longer, so they live on the zeroized heap.
using SecretString = std::basic_string<char, std::char_traits<char>, ZeroizingAllocator<char>>;
using SecretBytes = std::vector<unsigned char, ZeroizingAllocator<unsigned char>>;

// Overwrites a plain string's characters with zeros (its length stays).
inline void wipe(std::string& s) noexcept { OPENSSL_cleanse(s.data(), s.size()); }

}  // namespace jorv::crypto
