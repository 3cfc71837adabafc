#pragma once
// Requests of a paired device: the device token as bearer credential and an ECDSA
// P-256 signature over a canonical text of method, path, time, nonce and body hash.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "net/reply.hpp"

namespace jorv::native {

inline constexpr std::string_view kDownloadPath = "/api/native/download";

// The six lines, joined by line feeds, with none after the last.
std::string canonical_text(std::string_view path, std::uint64_t timestamp, std::string_view nonce_hex,
                           std::string_view body_hash_hex);

// Sends the signed POST; gives a 2xx reply with its body unread, or a sentence.
// A Range header "bytes=<offset>-" is added when an offset is given.
[[nodiscard]] Result<std::unique_ptr<net::Reply>> signed_post(std::string_view path, std::string_view body,
                                                              std::optional<std::uint64_t> offset = std::nullopt);

// signed_post with the body "{}"; gives the reply's body as a JSON value.
[[nodiscard]] Result<json::Value> signed_json_post(std::string_view path);

}  // namespace jorv::native
