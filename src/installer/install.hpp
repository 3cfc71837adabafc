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

// Removes what an install killed part-way left in the app folder: a version's manifest
// being rewritten beside its folder (versions/manifest-<version>.new) and a repair's
// moved-aside folder (repair-<version>-<process id>). Only entries of exactly those
// names, of their own kind (a file, a folder; a link is never followed) and strictly
// inside the canonical app folder; a temporary name in any other shape is not ours and
// stays. Failures are ignored: what stays is a later install's or the uninstall's. Runs
// under the lifecycle lock, so no repair of this process is under way.
void remove_leftovers(const std::filesystem::path& app_dir);

std::optional<std::string> previous_after_install(const std::optional<std::string>& old_current,
                                                  std::string_view release_version);

bool all_files_present(const std::vector<ReleaseFile>& files, const std::filesystem::path& folder);

}  // namespace jorv::installer
