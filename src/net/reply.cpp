#include "net/reply.hpp"

#include <array>

namespace jorv::net {

std::optional<std::string> Reply::read_all() {
  std::string out;
  std::array<char, 64 * 1024> buf;
  for (;;) {
    const auto n = read_some(buf);
    if (!n) return std::nullopt;
    if (*n == 0) return out;
    out.append(buf.data(), *n);
  }
}

}  // namespace jorv::net
