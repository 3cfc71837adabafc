#pragma once
// Launch, version queries and restore, all read afresh from the version record.
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace jorv::app_management {

// Verifies the current version in full, then starts its lumenframe.exe and forgets it.
[[nodiscard]] Status launch_app();

// The current version when both of its executables are present; no verification.
[[nodiscard]] Result<std::optional<std::string>> installed_version();

// The record's previous version; its folder is not looked at.
[[nodiscard]] Result<std::optional<std::string>> previous_version();

// Verifies the previous version in full and makes it current; returns the new current.
[[nodiscard]] Result<std::string> roll_back();

// Swaps current and previous in the record once the previous version's executables are
// present. The caller holds the lifecycle lock.
[[nodiscard]] Result<std::string> switch_to_previous(const std::filesystem::path& app_dir);

}  // namespace jorv::app_management
