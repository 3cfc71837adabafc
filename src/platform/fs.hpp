#pragma once
// File-system and environment facilities used across the libraries.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace jorv::platform {

std::optional<std::string> get_env(const char* name);

// The operating system's message for an error code, then " (os error N)".
std::string os_error_text(int error_code);

// Absolute path with every link resolved; the error is os_error_text.
[[nodiscard]] Result<std::filesystem::path> canonical(const std::filesystem::path& path);

// Its attributes can be read through any link and show a regular file.
bool is_plain_file(const std::filesystem::path& path);

// Its attributes can be read through any link and show a folder.
bool is_folder(const std::filesystem::path& path);

// True when the canonical path equals base or lies below it, compared component by component.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base);

// The running program's path.
[[nodiscard]] Result<std::filesystem::path> current_executable();

}  // namespace jorv::platform
