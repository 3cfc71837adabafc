/*
 * Reads the installed-version record afresh on every call through read_record, which also finds
 * the app storage root. Launching and rolling back verify the version with the release key before
 * acting; the queries only read the record, and installed_version also looks for both executables.
 * roll_back holds the lifecycle mutex and hands the swap to switch_to_previous, which rereads the
 * record and writes it back with current and previous exchanged.
 */
#include "app_management/launch.hpp"

#include <mutex>

#include "installer/app_storage.hpp"
#include "installer/lifecycle_lock.hpp"
#include "installer/release.hpp"
#include "installer/verify_installed.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace jorv::app_management {
namespace {

constexpr const char* kNotInstalled = "Lumenframe is not installed.";
constexpr const char* kNoPrevious = "No previous version is available.";

std::filesystem::path version_dir(const std::filesystem::path& app_dir, const std::string& version) {
  return app_dir / "versions" / version;
}

bool has_both_executables(const std::filesystem::path& dir) {
  return platform::is_plain_file(dir / installer::kAppProgram) &&
         platform::is_plain_file(dir / installer::kMcpCompanion);
}

struct Recorded {
  std::filesystem::path app_dir;
  std::optional<installer::Installed> record;  // none: not installed
};

// Errors from finding the storage root or reading the record pass through; a missing record is not
// an error but an empty record field.
Result<Recorded> read_record() {
  auto app_dir = installer::app_storage_root();
  if (!app_dir) return std::unexpected(app_dir.error());
  auto record = installer::read_installed(*app_dir);
  if (!record) return std::unexpected(record.error());
  return Recorded{std::move(*app_dir), std::move(*record)};
}

}  // namespace

Status launch_app() {
  const auto found = read_record();
  if (!found) return std::unexpected(found.error());
  if (!found->record) return fail(kNotInstalled);
  const auto& app_dir = found->app_dir;
  const auto& current = found->record->current;

  const auto dir = version_dir(app_dir, current);
  // The version text comes from the record; any error from resolve_app_dir for the joined folder
  // stops the launch before verification.
  if (auto inside = installer::resolve_app_dir(app_dir, dir); !inside) return std::unexpected(inside.error());
  const auto key = installer::release_key();
  if (!key) return std::unexpected(key.error());
  const auto verified = installer::verify_installed(app_dir, current, *key);
  if (!verified) return std::unexpected(verified.error());

  // Exactly the file that was verified: the joined path could lead elsewhere by now.
  const auto program = verified->folder / installer::kAppProgram;
  if (!platform::is_plain_file(program)) return fail("The installed Lumenframe app is missing.");

  platform::SpawnOptions options;
  options.program = program;
  options.working_dir = verified->folder;
  if (!platform::spawn_detached(options)) return fail("Lumenframe could not start.");
  return {};
}

Result<std::optional<std::string>> installed_version() {
  auto found = read_record();
  if (!found) return std::unexpected(found.error());
  // A record whose current folder lacks either executable reads as not installed rather than as an
  // error.
  if (!found->record || !has_both_executables(version_dir(found->app_dir, found->record->current)))
    return std::optional<std::string>();
  return std::optional<std::string>(std::move(found->record->current));
}

Result<std::optional<std::string>> previous_version() {
  auto found = read_record();
  if (!found) return std::unexpected(found.error());
  if (!found->record) return std::optional<std::string>();
  // The record's previous field may itself be empty, which passes through as no previous version.
  return std::move(found->record->previous);
}

Result<std::string> roll_back() {
  // Held across verification and the switch, so the version verified is the one made current.
  std::lock_guard lock(installer::lifecycle_mutex());
  const auto found = read_record();
  if (!found) return std::unexpected(found.error());
  if (!found->record) return fail(kNotInstalled);
  if (!found->record->previous) return fail(kNoPrevious);
  const auto key = installer::release_key();
  if (!key) return std::unexpected(key.error());
  if (auto verified = installer::verify_installed(found->app_dir, *found->record->previous, *key); !verified)
    return std::unexpected(verified.error());
  // switch_to_previous reads the record again under the same lock, so it sees the state just
  // verified.
  return switch_to_previous(found->app_dir);
}

Result<std::string> switch_to_previous(const std::filesystem::path& app_dir) {
  // Reads the record itself, so it works from only the app folder and the caller's lock.
  const auto record = installer::read_installed(app_dir);
  if (!record) return std::unexpected(record.error());
  if (!*record) return fail(kNotInstalled);
  if (!(*record)->previous) return fail(kNoPrevious);
  const auto& old = **record;

  const auto dir = version_dir(app_dir, *old.previous);
  if (auto inside = installer::resolve_app_dir(app_dir, dir); !inside) return std::unexpected(inside.error());
  if (!has_both_executables(dir))
    return fail("The previous app or MCP companion is missing. Keep the current version and repair Lumenframe.");
  // Writing the swapped pair means a second call would switch back to the version just replaced.
  if (auto written = installer::write_installed(app_dir, {*old.previous, old.current}); !written)
    return std::unexpected(written.error());
  return *old.previous;
}

}  // namespace jorv::app_management
