#pragma once
// The signed release: envelope, record, built-in key, verification, file digests and
// the stored manifest.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace jorv::installer {

struct ReleaseFile {
  std::string name;
  std::uint64_t bytes = 0;
  std::string sha256;
};

struct Release {
  std::uint32_t schema_version = 0;
  std::string product;
  std::string version;
  std::string platform;
  std::optional<std::string> publisher;
  std::vector<ReleaseFile> files;
};

// A decoded P-256 verifying key. Cheap to copy.
class ReleaseKey {
 public:
  struct Impl;
  explicit ReleaseKey(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

// The built-in key, decoded afresh from the build configuration on every call.
[[nodiscard]] Result<ReleaseKey> release_key();

[[nodiscard]] Result<Release> verify_release(std::string_view envelope, const ReleaseKey& key);

// 64 lower-case hexadecimal characters; read in blocks of 256 KiB.
[[nodiscard]] Result<std::string> sha256_file(const std::filesystem::path& path);

// Whether path is itself a regular file (a link there is no match) of the signed size and
// digest. A failed attribute read gives unreadable, or the system's error text when
// unreadable is null; a failed hash gives sha256_file's sentence.
[[nodiscard]] Result<bool> matches_signed(const std::filesystem::path& path, const ReleaseFile& file,
                                          const char* unreadable);

// The envelope written to temp (manifest.new in the folder unless given), flushed, then
// renamed over manifest.txt in the folder.
[[nodiscard]] Status write_manifest(const std::filesystem::path& folder, std::string_view envelope,
                                    const std::optional<std::filesystem::path>& temp = std::nullopt);

// The release for the page, keys in record order.
nlohmann::ordered_json release_to_json(const Release& release);

// The release's files that other steps look for by name.
inline constexpr std::string_view kAppProgram = "lumenframe.exe";
inline constexpr std::string_view kMcpCompanion = "lumenframe-mcp.exe";
inline constexpr std::string_view kModelArchive = "AI_MODELS.zip";

bool lists_app_exe(const std::vector<ReleaseFile>& files);
bool lists_mcp_exe(const std::vector<ReleaseFile>& files);
bool is_unsupported_publisher(std::string_view publisher);

}  // namespace jorv::installer
