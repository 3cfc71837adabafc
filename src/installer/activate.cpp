#include "installer/app_storage.hpp"
#include "installer/install.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace jorv::installer {
namespace {

// Every listed file present at its signed size and digest, in release order.
Status check_files(const std::filesystem::path& folder, const std::vector<ReleaseFile>& files, const char* mismatch,
                   const char* unavailable) {
  for (const auto& file : files) {
    const auto matches = matches_signed(folder / file.name, file, unavailable);
    if (!matches) return std::unexpected(matches.error());
    if (!*matches) return fail(mismatch);
  }
  return {};
}

// What a run writes beside a version or moves aside, named so that remove_leftovers knows
// them again: "manifest-<version>.new" in versions, "repair-<version>-<process id>".
constexpr std::string_view kManifestTempPrefix = "manifest-", kManifestTempSuffix = ".new";
constexpr std::string_view kRepairPrefix = "repair-";

// A version folder that is already in place never holds a temporary file, which
// verification would refuse as a stray entry until the next install: the new manifest is
// written beside it (under a name no version can have) and renamed in.
Status rewrite_manifest(const std::filesystem::path& target, std::string_view envelope) {
  const auto temp = target.parent_path() /
                    (std::string(kManifestTempPrefix) + target.filename().string() + std::string(kManifestTempSuffix));
  return write_manifest(target, envelope, temp);
}

Status check_target(const std::filesystem::path& target, const std::vector<ReleaseFile>& files) {
  return check_files(target, files, "An existing install does not match the signed release.",
                     "Installed file is unavailable.");
}

// Case B: the version is already there whole; it keeps its files and gets the new record.
Status keep_intact(const std::filesystem::path& app_dir, const std::filesystem::path& target, const Release& release,
                   std::string_view envelope) {
  const auto resolved = resolve_app_dir(app_dir, target);
  if (!resolved) return std::unexpected(resolved.error());
  if (auto ok = check_target(*resolved, release.files); !ok) return ok;
  return rewrite_manifest(*resolved, envelope);
}

// Case C: the version lacks a listed file; the staged copy takes its place.
Status repair(const std::filesystem::path& app_dir, const std::filesystem::path& staging_dir,
              const std::filesystem::path& target, const Release& release, std::string_view envelope) {
  const auto resolved = resolve_app_dir(app_dir, target);
  if (!resolved) return std::unexpected(resolved.error());
  const auto repair_dir =
      app_dir / (std::string(kRepairPrefix) + release.version + "-" + std::to_string(platform::current_process_id()));
  if (platform::metadata(repair_dir)) return fail("An earlier repair needs cleanup before retrying.");
  if (auto ok = write_manifest(staging_dir, envelope); !ok) return ok;
  if (!platform::rename_folder(*resolved, repair_dir)) return fail("Close Lumenframe before reinstalling.");
  if (auto moved = platform::rename(staging_dir, *resolved); !moved) {
    (void)platform::rename(repair_dir, *resolved);
    return moved;
  }
  (void)platform::sync_folder(resolved->parent_path());
  const auto resolved_repair = resolve_app_dir(app_dir, repair_dir);
  if (!resolved_repair) return std::unexpected(resolved_repair.error());
  (void)platform::remove_tree(*resolved_repair);  // a leftover folder is uninstall's to remove
  if (auto ok = check_target(*resolved, release.files); !ok) return ok;
  return rewrite_manifest(*resolved, envelope);
}

bool is_decimal_id(std::string_view text) {
  if (text.empty() || text.size() > 10 || text.front() == '0') return false;
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A repair's folder: the prefix, a version, "-" and a process id.
bool is_repair_name(std::string_view name) {
  if (!name.starts_with(kRepairPrefix)) return false;
  name.remove_prefix(kRepairPrefix.size());
  const auto dash = name.rfind('-');
  return dash != std::string_view::npos && is_decimal_id(name.substr(dash + 1)) &&
         is_valid_version(name.substr(0, dash));
}

// A version's manifest being rewritten: the prefix, a version and the suffix.
bool is_manifest_temp_name(std::string_view name) {
  if (!name.starts_with(kManifestTempPrefix) || !name.ends_with(kManifestTempSuffix)) return false;
  name.remove_prefix(kManifestTempPrefix.size());
  name.remove_suffix(kManifestTempSuffix.size());
  return is_valid_version(name);
}

}  // namespace

void remove_leftovers(const std::filesystem::path& app_dir) {
  using Type = platform::FolderEntry::Type;
  const auto entries = platform::list_folder(app_dir);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.type != Type::kFolder) continue;
    const auto path = app_dir / platform::path_from_utf8(entry.name);
    if (is_repair_name(entry.name)) {
      if (const auto inside = resolve_app_dir(app_dir, path)) (void)platform::remove_tree(*inside);
      continue;
    }
    if (entry.name != "versions") continue;
    const auto versions = resolve_app_dir(app_dir, path);
    if (!versions) continue;
    const auto files = platform::list_folder(*versions);
    if (!files) continue;
    for (const auto& file : *files) {
      if (file.type != Type::kFile || !is_manifest_temp_name(file.name)) continue;
      if (const auto inside = resolve_app_dir(app_dir, *versions / platform::path_from_utf8(file.name)))
        (void)platform::remove_file(*inside);
    }
  }
}

std::optional<std::string> previous_after_install(const std::optional<std::string>& old_current,
                                                  std::string_view release_version) {
  if (old_current && *old_current != release_version) return old_current;
  return std::nullopt;
}

bool all_files_present(const std::vector<ReleaseFile>& files, const std::filesystem::path& folder) {
  for (const auto& f : files)
    if (!platform::is_plain_file(folder / f.name)) return false;
  return true;
}

Status activate_release(const std::filesystem::path& app_dir, const std::filesystem::path& staging_dir,
                        const Release& release, std::string_view envelope) {
  if (auto ok = check_files(staging_dir, release.files, "Staged release did not match its signature.",
                            "Staged file is unavailable.");
      !ok)
    return ok;

  const auto versions = app_dir / "versions";
  if (auto made = create_app_folder(app_dir, "versions", "Could not create the app version directory."); !made)
    return made;

  const auto target = versions / release.version;
  // A link in the version's place that stays inside could lead onto another version's folder.
  const bool present = platform::metadata(target).has_value();
  if (const auto own = platform::own_metadata(target); own && !own->is_folder && present) {
    if (const auto inside = resolve_app_dir(app_dir, target); !inside) return std::unexpected(inside.error());
    return fail("An existing install does not match the signed release.");
  }
  Status placed;
  if (!present) {
    placed = write_manifest(staging_dir, envelope);
    if (placed) {
      if (!platform::rename(staging_dir, target)) return fail("Verified release could not be activated.");
      (void)platform::sync_folder(versions);
    }
  } else if (all_files_present(release.files, target)) {
    placed = keep_intact(app_dir, target, release, envelope);
  } else {
    placed = repair(app_dir, staging_dir, target, release, envelope);
  }
  if (!placed) return placed;

  const auto old = read_installed(app_dir);
  if (!old) return std::unexpected(old.error());
  const auto old_current = *old ? std::optional<std::string>((*old)->current) : std::nullopt;
  return write_installed(app_dir, {release.version, previous_after_install(old_current, release.version)});
}

}  // namespace jorv::installer
