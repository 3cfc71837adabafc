#pragma once
// The installer's two requests to the account service.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/reply.hpp"

namespace jorv::native {

// The text under "envelope" of the release reply, unchanged.
[[nodiscard]] Result<std::string> fetch_release_envelope();

// Opens the download of one release file; the body is left unread.
[[nodiscard]] Result<std::unique_ptr<net::Reply>> request_download(std::string_view version, std::string_view name,
                                                                   std::optional<std::uint64_t> offset);

}  // namespace jorv::native
