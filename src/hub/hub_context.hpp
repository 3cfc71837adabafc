#pragma once
// The hub's compiled-in configuration.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/version.hpp"
#include "shell/hub_context.hpp"

namespace jorv::hub {

inline constexpr const char* kHubVersion = kProjectVersion;

// The complete configuration around the given page files and window icon (32 x 32 RGBA).
// Fails only when a carried value is broken: the version does not parse or the icon has
// the wrong size.
[[nodiscard]] Result<shell::HubContext> build_hub_context(shell::AssetTable assets,
                                                          std::span<const std::uint8_t> icon_rgba);

// The page's Content-Security-Policy for the given website origin.
std::string content_security_policy(std::string_view website_origin);

}  // namespace jorv::hub
