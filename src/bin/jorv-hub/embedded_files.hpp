#pragma once
// The files carried in the hub program, generated at build time.
#include <cstdint>
#include <span>

#include "shell/assets.hpp"

namespace jorv::hub {

shell::AssetTable page_files();
// 32 x 32 RGBA, row by row.
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace jorv::hub
