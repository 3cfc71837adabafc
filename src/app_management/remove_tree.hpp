#pragma once
#include <filesystem>

namespace jorv::app_management {

// Deletes the folder and everything in it without following any link: a link inside is
// deleted as a link. False on the first entry that cannot be deleted, or when path is
// not a folder itself.
bool remove_tree(const std::filesystem::path& path);

}  // namespace jorv::app_management
