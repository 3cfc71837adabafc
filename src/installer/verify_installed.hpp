#pragma once
#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "installer/release.hpp"

namespace jorv::installer {

// Checks that versions/<version> under root is exactly what its stored envelope signs.
// root is the app folder as app_storage_root returns it.
[[nodiscard]] Result<Release> verify_installed(const std::filesystem::path& root, std::string_view version,
                                               const ReleaseKey& key);

}  // namespace jorv::installer
