#pragma once
// A private folder under TMPDIR for the targets whose reader reads files; removed when
// the process ends.
#include <filesystem>

namespace jorv::fuzz {

const std::filesystem::path& scratch_dir();

// Writes the bytes to the file, replacing it.
void write_file(const std::filesystem::path& path, const void* data, std::size_t size);

}  // namespace jorv::fuzz
