#pragma once
// A reply of the account service whose status is known and whose body is read at most
// once, whole or block by block.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace jorv::net {

class Reply {
 public:
  virtual ~Reply() = default;
  virtual std::uint16_t status() const = 0;
  // A response header's value (name compared without letter case), when present.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  // The body's length as its Content-Length announces it: nullopt when absent or not a
  // plain decimal number.
  std::optional<std::uint64_t> content_length() const;
  // Reads the next bytes of the body into buf: the count read, 0 at the end of the
  // body, nullopt when the transfer failed or timed out. Blocks until at least one
  // byte, the end or a failure.
  virtual std::optional<std::size_t> read_some(std::span<char> buf) = 0;
  // Reads the rest of the body; nullopt when the transfer failed, or when the body is
  // larger than max_bytes (refused before reading when its Content-Length says so, else
  // as soon as it passes the limit). The text gathered never exceeds max_bytes; the
  // transfer beneath holds no more than its own bounded buffer (net/http_client.hpp).
  std::optional<std::string> read_all(std::size_t max_bytes);
};

}  // namespace jorv::net
