#pragma once
// The update feed's release manifest (latest.json):
//
//   {"version": "0.2.8", "date": "2026-12-01T09:00:00Z", "notes": "...",
//    "platforms": {"windows-x86_64": {"url": "https://...", "signature": "<.minisig text>"}}}
//
// `version` is a semantic version; `date` and `notes` are optional texts; each platform
// names its package's https URL and the full text of the package's Minisign signature
// file. Keys not listed here are ignored.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/semver.hpp"

namespace jorv::shell::updater {

inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;

// The platform key of the packages this build installs.
#if defined(_WIN32)
inline constexpr std::string_view kPlatform = "windows-x86_64";
#else
inline constexpr std::string_view kPlatform = "linux-x86_64";
#endif

struct PlatformPackage {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  std::string version;
  SemanticVersion semantic_version;
  std::string date;
  std::string notes;
  std::map<std::string, PlatformPackage, std::less<>> platforms;
};

// Reads the manifest with the strict JSON reader (a repeated key is refused).
[[nodiscard]] Result<UpdateManifest> parse_update_manifest(std::string_view text);

// The trusted comment is a run of "key:value" fields separated by spaces or tabs; it names
// the version when it holds exactly one "version:" field and that field's value is the
// version, byte for byte.
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version);

}  // namespace jorv::shell::updater
