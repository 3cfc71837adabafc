#pragma once
// The self-update steps: check the feed, download and verify the package, start its
// installer. No step changes the running hub; only the started installer does.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "crypto/minisign.hpp"
#include "shell/hub_context.hpp"

namespace jorv::shell::updater {

// The largest package downloaded, and so the most of it ever held in memory (legacy
// signatures sign the bytes themselves).
inline constexpr std::uint64_t kMaxPackageBytes = 128ull * 1024 * 1024;

// The settings, validated: one https endpoint, a parsed key, the passive install mode.
struct Feed {
  std::string endpoint;
  crypto::MinisignPublicKey key;
  bool require_signed_version = true;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

// Refuses settings that ask for plain http, invalid certificates or host names, or
// downgrades, and a key or install mode it cannot use.
[[nodiscard]] Result<Feed> make_feed(const UpdaterSettings& settings);

struct Update {
  std::string version;
  std::string current_version;
  std::string date;
  std::string notes;
  std::string url;
  crypto::MinisignSignature signature;
};

// The feed's update when its version is strictly newer than `current`, else nullopt.
[[nodiscard]] Result<std::optional<Update>> check_for_update(const Feed& feed, const SemanticVersion& current,
                                                             std::chrono::milliseconds time_limit);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  std::function<void(std::size_t chunk_length)> on_progress;
  std::function<void()> on_finish;
};

// A verified package in a private temporary folder, removed with this object.
class DownloadedPackage {
 public:
  explicit DownloadedPackage(std::filesystem::path folder);
  ~DownloadedPackage();
  DownloadedPackage(const DownloadedPackage&) = delete;
  DownloadedPackage& operator=(const DownloadedPackage&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const;
  // Leaves the folder in place for an installer started from it.
  void keep() { keep_ = true; }

 private:
  std::filesystem::path folder_;
  bool keep_ = false;
};

inline constexpr std::chrono::seconds kDownloadLimit{15 * 60};

// Downloads the package over https and verifies its signature: the feed's key, the
// package's bytes, a genuine trusted comment and, when the feed asks for it, the update's
// version named in that comment. A package over the feed's size limit is refused before
// its body is read when its length is announced, and as soon as it passes the limit
// otherwise.
[[nodiscard]] Result<std::unique_ptr<DownloadedPackage>> download_update(const Feed& feed, const Update& update,
                                                                         const DownloadEvents& events);

// Starts the package's installer in passive mode, installing into `install_dir` and
// starting the hub again when done. It is left running; the caller ends the hub.
[[nodiscard]] Status start_installer(DownloadedPackage& package, const std::filesystem::path& install_dir);

}  // namespace jorv::shell::updater
