/*
 * Loads a release folder's envelope.txt and takes the version and release file names from the
 * envelope's middle dot-separated part, read as base64url JSON. The envelope is always kept
 * exactly as stored. version and file_names are filled only when that part decodes and parses, so
 * a malformed envelope comes back with an empty version. Only names from a fixed list of four are
 * kept.
 */
#include "release_folder.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"

namespace devservice {

bool is_release_file_name(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kNames = {"lumenframe.exe", "lumenframe-mcp.exe", "AI_MODELS.zip",
                                                             "THIRD_PARTY_NOTICES.txt"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

std::optional<OfferedRelease> read_release_folder(const std::filesystem::path& dir) {
  std::ifstream in(dir / "envelope.txt", std::ios::binary);
  if (!in) return std::nullopt;
  OfferedRelease release;
  release.dir = dir;
  release.envelope.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

  // Malformed envelopes are served as they are; only downloads need the payload.
  const std::size_t first = release.envelope.find('.');
  // For "a.b.c", first is 1 and second is 3, so the payload is substr(2, 1), "b"; with fewer than
  // two dots the release returns with no version.
  const std::size_t second = first == std::string::npos ? first : release.envelope.find('.', first + 1);
  if (second == std::string::npos) return release;
  const auto payload =
      jorv::encoding::base64url_decode(std::string_view(release.envelope).substr(first + 1, second - first - 1));
  if (!payload) return release;
  // With no callback and exceptions off, bad JSON gives a discarded value that is not an object,
  // so the next check returns instead of throwing.
  const auto json = nlohmann::json::parse(*payload, nullptr, false);
  if (!json.is_object() || !json.contains("version") || !json["version"].is_string()) return release;
  release.version = json["version"].get<std::string>();
  // Entries that are not objects, or whose name is not on the list, are skipped silently; repeated
  // names are kept.
  if (json.contains("files") && json["files"].is_array()) {
    for (const auto& f : json["files"]) {
      if (f.is_object() && f.contains("name") && f["name"].is_string() &&
          is_release_file_name(f["name"].get<std::string>())) {
        release.file_names.push_back(f["name"].get<std::string>());
      }
    }
  }
  return release;
}

}  // namespace devservice
