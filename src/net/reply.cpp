/*
 * Gives a reply's announced body length and reads a whole body through read_some, stopping as soon
 * as the body is known to exceed the caller's limit.
 */
#include "net/reply.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace jorv::net {

std::optional<std::uint64_t> Reply::content_length() const {
  const auto text = header("Content-Length");
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  // Trailing text, as in "12 ", gives nullopt rather than 12.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return n;
}

std::optional<std::string> Reply::read_all(std::size_t max_bytes) {
  if (const auto announced = content_length(); announced && *announced > max_bytes) return std::nullopt;
  std::string out;
  std::array<char, 64 * 1024> buf;
  for (;;) {
    const auto n = read_some(buf);
    if (!n) return std::nullopt;
    if (*n == 0) return out;
    // Tests against the room left: with max_bytes 100 and 90 gathered, a read of 11 is refused.
    if (*n > max_bytes - out.size()) return std::nullopt;
    out.append(buf.data(), *n);
  }
}

}  // namespace jorv::net
