#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/events.hpp"
#include "common/result.hpp"
#include "installer/release.hpp"

namespace jorv::installer {

// Fetches, verifies, downloads and activates the offered release; returns its version.
// Pushes "jorv:install-progress" through events after every block written.
[[nodiscard]] Result<std::string> install_release(EventEmitter& events);

[[nodiscard]] Status activate_release(const std::filesystem::path& app_dir, const std::filesystem::path& staging_dir,
                                      const Release& release, std::string_view envelope);

std::optional<std::string> previous_after_install(const std::optional<std::string>& old_current,
                                                  std::string_view release_version);

bool all_files_present(const std::vector<ReleaseFile>& files, const std::filesystem::path& folder);

}  // namespace jorv::installer
