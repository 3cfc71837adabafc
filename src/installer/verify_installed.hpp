#pragma once
#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "installer/release.hpp"

namespace jorv::installer {

struct VerifiedVersion {
  Release release;
  // The folder as it was verified: canonical, every listed file a plain file directly in
  // it. A program of the version is started from here, never from a path joined again.
  std::filesystem::path folder;
};

// Checks that versions/<version> under root is exactly what its stored envelope signs.
// root is the app folder as app_storage_root returns it.
[[nodiscard]] Result<VerifiedVersion> verify_installed(const std::filesystem::path& root, std::string_view version,
                                                       const ReleaseKey& key);

}  // namespace jorv::installer
