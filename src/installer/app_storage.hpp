#pragma once
// The app folder under LOCALAPPDATA, its boundary rule, the version-text rule and the
// version record current.json.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace jorv::installer {

struct Installed {
  std::string current;
  std::optional<std::string> previous;
};

// LOCALAPPDATA joined with Corvilane/Apps/Lumenframe; nothing on disk is touched.
[[nodiscard]] Result<std::filesystem::path> app_storage_root();

// The folder's canonical path, which must lie strictly inside the canonical app folder.
[[nodiscard]] Result<std::filesystem::path> resolve_app_dir(const std::filesystem::path& app_dir,
                                                            const std::filesystem::path& folder);

// Creates the app folder with its missing parents, then each component of relative below
// it, never through a link: an existing component must lie inside the app folder (else
// resolve_app_dir's sentence, before anything is made in it) and be a real folder (else
// `failure`, which also stands for any folder that cannot be made).
[[nodiscard]] Status create_app_folder(const std::filesystem::path& app_dir, const std::filesystem::path& relative,
                                       const char* failure);

bool is_valid_version(std::string_view version);

// none when current.json's metadata cannot be read (not installed).
[[nodiscard]] Result<std::optional<Installed>> read_installed(const std::filesystem::path& app_dir);

// Writes current.new, flushes it, renames it over current.json.
[[nodiscard]] Status write_installed(const std::filesystem::path& app_dir, const Installed& record);

}  // namespace jorv::installer
