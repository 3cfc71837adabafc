#pragma once
#include <filesystem>

#include "common/result.hpp"

namespace jorv::shell {

// The path resolver's Desktop lookup: the user's Desktop known folder on Windows, the XDG
// desktop folder here; unknown_path_error() when the system names none.
[[nodiscard]] Result<std::filesystem::path> desktop_folder();

}  // namespace jorv::shell
