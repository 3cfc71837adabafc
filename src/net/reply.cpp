#include "net/reply.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace jorv::net {

std::optional<std::string> Reply::read_all(std::size_t max_bytes) {
  if (const auto length = header("Content-Length")) {
    std::uint64_t announced = 0;
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
    if (ec == std::errc() && end == length->data() + length->size() && announced > max_bytes) return std::nullopt;
  }
  std::string out;
  std::array<char, 64 * 1024> buf;
  for (;;) {
    const auto n = read_some(buf);
    if (!n) return std::nullopt;
    if (*n == 0) return out;
    if (*n > max_bytes - out.size()) return std::nullopt;
    out.append(buf.data(), *n);
  }
}

}  // namespace jorv::net
