#pragma once
// Owners of native objects (library objects, descriptors, system handles), each given back
// with the function that releases it, exactly once, on every path.
#include <memory>
#include <utility>

namespace jorv {

// A stateless deleter that hands the pointer to Release; unique_ptr never calls it with
// nullptr.
template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* object) const noexcept {
    Release(object);
  }
};

// An object reached through a pointer, released with Release(pointer):
// UniquePtr<GError, g_error_free>, UniquePtr<EVP_PKEY, EVP_PKEY_free>.
template <typename T, auto Release>
using UniquePtr = std::unique_ptr<T, ReleaseWith<Release>>;

// A handle that is a value rather than an object's address (a file descriptor), with
// Invalid standing for none: UniqueHandle<int, ::close, -1>. Move-only, with the members
// of unique_ptr.
template <typename T, auto Release, T Invalid>
class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(T handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  T get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Invalid; }

  // The handle, no longer owned here.
  [[nodiscard]] T release() noexcept { return std::exchange(handle_, Invalid); }

  // Releases the handle held, if any, and holds handle instead.
  void reset(T handle = Invalid) noexcept {
    const T old = std::exchange(handle_, handle);
    if (old != Invalid) Release(old);
  }

 private:
  T handle_ = Invalid;
};

}  // namespace jorv
