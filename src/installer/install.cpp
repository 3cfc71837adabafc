#include "installer/install.hpp"

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/app_storage.hpp"
#include "installer/lifecycle_lock.hpp"
#include "native/release_requests.hpp"
#include "platform/fs.hpp"

namespace jorv::installer {
namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;

// Links (or copies) the current version's model archive into the staging folder when it
// is the signed one. Only a failure that must end the install is an error.
Status reuse_model_archive(const std::filesystem::path& app_dir, const std::filesystem::path& staging_dir,
                           const ReleaseFile& file) {
  const auto record = read_installed(app_dir);
  if (!record) return std::unexpected(record.error());
  if (!*record) return {};
  const auto version_dir = app_dir / "versions" / (*record)->current;
  // Only a file of a version folder inside the app folder: a link could lead anywhere.
  if (!resolve_app_dir(app_dir, version_dir)) return {};
  const auto source = version_dir / file.name;
  const auto matches = matches_signed(source, file, nullptr);
  if (!matches) return std::unexpected(matches.error());
  if (!*matches) return {};
  const auto staged = staging_dir / file.name;
  // Anything under the name, a dangling link included, is left to the staged-file check
  // and the download, whose rename replaces it.
  if (platform::own_metadata(staged)) return {};
  if (platform::hard_link(source, staged)) return {};
  return platform::copy_file(source, staged);
}

std::string progress_json(std::string_view name, std::uint64_t downloaded, std::uint64_t total) {
  nlohmann::ordered_json p;
  p["name"] = name;
  p["downloaded"] = downloaded;
  p["total"] = total;
  return p.dump();
}

Status download(const Release& release, const ReleaseFile& file, const std::filesystem::path& staging_dir,
                EventEmitter& events) {
  const auto part = staging_dir / (file.name + ".part");
  std::uint64_t offset = 0;
  if (const auto info = platform::metadata(part)) offset = info->size;
  if (offset >= file.bytes) {
    if (!platform::remove_file(part)) return fail("Incomplete download could not restart.");
    offset = 0;
  }

  auto reply = native::request_download(release.version, file.name,
                                        offset > 0 ? std::optional<std::uint64_t>(offset) : std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  if (offset > 0 && (*reply)->status() != 206) {
    // The service sent the whole file instead of the rest.
    if (!platform::remove_file(part)) return fail("Incomplete download could not restart.");
    auto whole = native::request_download(release.version, file.name, std::nullopt);
    if (!whole) return std::unexpected(whole.error());
    reply = std::move(whole);
    offset = 0;
  }

  auto out = platform::WriteFile::open(part, platform::WriteFile::Mode::kAppend);
  if (!out) return fail("Download could not be saved.");
  std::vector<char> buffer(kBlockBytes);
  std::uint64_t total = offset;
  for (;;) {
    const auto n = (*reply)->read_some(buffer);
    if (!n) return fail("Download interrupted. Retry to resume.");
    if (*n == 0) break;
    if (!out->write_all(std::string_view(buffer.data(), *n))) return fail("Download could not be saved.");
    total += *n;
    if (total > file.bytes) return fail("Download exceeded the signed file size.");
    // A progress event the page does not get never stops the download.
    (void)events.emit("jorv:install-progress", progress_json(file.name, total, file.bytes));
  }
  if (!out->flush()) return fail("Download could not be saved.");
  if (total != file.bytes) return fail("Download did not match the signed release. Retry.");
  const auto digest = sha256_file(part);
  if (!digest) return std::unexpected(digest.error());
  if (*digest != file.sha256) return fail("Download did not match the signed release. Retry.");
  // Before the rename, so a file staged under its release name is always runnable.
  if (file.name.ends_with(".exe") && !platform::make_runnable(part))
    return fail("Verified download could not be staged.");
  if (!platform::rename(part, staging_dir / file.name)) return fail("Verified download could not be staged.");
  // Durability only spares a later download: whatever a crash leaves is verified again
  // before it is used.
  (void)platform::sync_folder(staging_dir);
  return {};
}

}  // namespace

Result<std::string> install_release(EventEmitter& events) {
  // Two installs at once would append to the same partial files.
  const std::lock_guard lock(lifecycle_mutex());

  const auto envelope = native::fetch_release_envelope();
  if (!envelope) return std::unexpected(envelope.error());
  const auto key = release_key();
  if (!key) return std::unexpected(key.error());
  const auto release = verify_release(*envelope, *key);
  if (!release) return std::unexpected(release.error());

  const auto app_dir = app_storage_root();
  if (!app_dir) return std::unexpected(app_dir.error());
  // A killed earlier run's temporary files would otherwise stay until an uninstall.
  remove_leftovers(*app_dir);
  const auto staging_dir = *app_dir / "staging" / release->version;
  if (auto made = create_app_folder(*app_dir, std::filesystem::path("staging") / release->version,
                                    "Could not stage the release.");
      !made)
    return std::unexpected(made.error());

  for (const auto& file : release->files) {
    if (file.name == kModelArchive) {
      if (auto reused = reuse_model_archive(*app_dir, staging_dir, file); !reused)
        return std::unexpected(reused.error());
    }
    // An earlier attempt may have left this file staged whole and intact.
    const auto staged = matches_signed(staging_dir / file.name, file, "Staged file could not be read.");
    if (!staged) return std::unexpected(staged.error());
    if (*staged) continue;
    if (auto fetched = download(*release, file, staging_dir, events); !fetched) return std::unexpected(fetched.error());
  }

  if (auto activated = activate_release(*app_dir, staging_dir, *release, *envelope); !activated)
    return std::unexpected(activated.error());
  return release->version;
}

}  // namespace jorv::installer
