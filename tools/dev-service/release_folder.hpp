#pragma once
// A release folder: envelope.txt and the release files beside it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace devservice {

struct OfferedRelease {
  std::filesystem::path dir;
  std::string envelope;                 // envelope.txt exactly as stored
  std::string version;                  // empty when the payload cannot be read
  std::vector<std::string> file_names;  // listed names that are release file names
};

// Read afresh on every request so tests can change the folder between calls. nullopt
// when envelope.txt cannot be read.
std::optional<OfferedRelease> read_release_folder(const std::filesystem::path& dir);

bool is_release_file_name(std::string_view name);

}  // namespace devservice
