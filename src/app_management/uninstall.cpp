/*
 * Removes the installed app's version, staging, repair- and removed- folders under the app storage
 * root, then its version record files, and afterwards the managed desktop shortcut and, on
 * request, the model cache. remove_app holds the lifecycle mutex for the whole sequence and calls
 * uninstall_app first. uninstall_app lists the root once to collect targets, walks every target
 * for the app program or MCP companion held open, and deletes only after all targets pass. A
 * failure in uninstall_app fails remove_app; problems in the later two steps become warning text
 * joined into RemoveResult.
 */
#include "app_management/uninstall.hpp"

#include <mutex>
#include <string_view>
#include <vector>

#include "app_management/shortcut.hpp"
#include "common/text.hpp"
#include "installer/app_storage.hpp"
#include "installer/lifecycle_lock.hpp"
#include "installer/release.hpp"
#include "platform/fs.hpp"

namespace fs = std::filesystem;

namespace jorv::app_management {
namespace {

// Exact names or hyphenated prefixes: "repair-3" is selected, "repair" and "stagingX" are not; the
// caller passes the name after lossy UTF-8 conversion.
bool is_selected(std::string_view name) {
  return name == "staging" || name == "versions" || name.starts_with("repair-") || name.starts_with("removed-");
}

// Calls visit(path, entry) for each entry of the folder in listing order; visit returns a
// failure to stop.
template <typename Visit>
Status for_each_entry(const fs::path& folder, Visit visit) {
  // A folder that cannot be listed fails the walk before any entry is visited.
  const auto entries = platform::list_folder(folder);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    // The first failed visit is returned unchanged and the remaining entries are not visited.
    if (auto step = visit(folder / platform::path_from_utf8(entry.name), entry); !step) return step;
  }
  return {};
}

// Any other entry type counts as not a folder: the walk does not descend into it, and
// uninstall_app refuses it as a target.
bool is_real_folder(const platform::FolderEntry& entry) { return entry.type == platform::FolderEntry::Type::kFolder; }

// Depth-first walk on an explicit stack; each subfolder is resolved against app_dir before it is
// pushed, so an unresolvable path ends the check with that error. Only files named as the app
// program or MCP companion are probed, and one that cannot be opened exclusively is taken as in
// use.
Status check_not_in_use(const fs::path& app_dir, const fs::path& target) {
  std::vector<fs::path> stack{target};
  while (!stack.empty()) {
    const auto folder = std::move(stack.back());
    stack.pop_back();
    auto walked = for_each_entry(folder, [&](const fs::path& path, const platform::FolderEntry& entry) -> Status {
      if (is_real_folder(entry)) {
        auto inside = installer::resolve_app_dir(app_dir, path);
        if (!inside) return std::unexpected(inside.error());
        stack.push_back(std::move(*inside));
        return {};
      }
      if ((entry.name == installer::kAppProgram || entry.name == installer::kMcpCompanion) &&
          !platform::open_exclusively(path))
        return fail("Close Lumenframe and its MCP companion before uninstalling. Your projects were not touched.");
      return {};
    });
    // The first folder that fails ends the check; folders still on the stack are not walked.
    if (!walked) return walked;
  }
  return {};
}

// The warning of the managed shortcut step, if any.
std::optional<std::string> remove_managed_shortcut(const fs::path& desktop) {
  // A failure to locate or read the record becomes the warning text itself; no record file means
  // there is nothing to remove.
  const auto record_path = shortcut_record_path();
  if (!record_path) return record_path.error();
  if (!platform::is_plain_file(*record_path)) return std::nullopt;
  const auto recorded = read_recorded_path(*record_path);
  if (!recorded) return recorded.error();
  // The recorded path must equal the shortcut's place on this desktop exactly; otherwise nothing
  // is deleted and the record stays.
  if (*recorded != desktop / kShortcutName) return "Managed shortcut path is invalid.";
  // A shortcut that is already gone is not a problem; only a failed removal of an existing one
  // warns, and it keeps the record.
  if (platform::is_plain_file(*recorded) && !platform::remove_file(*recorded))
    return "The managed desktop shortcut could not be removed.";
  // The record goes only after the shortcut, so a failed step leaves it in place for a later
  // attempt.
  if (auto removed = platform::remove_file(*record_path); !removed) return removed.error();
  return std::nullopt;
}

// The warning of the model cache step, if any; sets removed when the cache was deleted.
std::optional<std::string> remove_model_cache(bool& removed) {
  // Without LOCALAPPDATA the step warns and removed stays false.
  const auto local = platform::get_env("LOCALAPPDATA");
  if (!local) return "Windows app storage is unavailable";
  const auto data = fs::path(*local) / "com.corvilane.lumenframe";
  const auto cache = data / "subject-tools-v1";
  // No cache on disk is no warning; removed stays false.
  if (!platform::metadata(cache)) return std::nullopt;
  const auto canonical_cache = platform::canonical(cache);
  if (!canonical_cache) return canonical_cache.error();
  const auto canonical_data = platform::canonical(data);
  if (!canonical_data) return canonical_data.error();
  // Both paths are compared after canonicalization, so the resolved cache must lie strictly below
  // the resolved data folder and still carry the cache's name; otherwise nothing is deleted.
  if (*canonical_cache == *canonical_data || !platform::path_starts_with(*canonical_cache, *canonical_data) ||
      canonical_cache->filename() != "subject-tools-v1")
    return "Model cache failed its removal boundary check.";
  // removed is set only after the whole tree is gone; a failed removal leaves it false.
  if (!platform::remove_tree(*canonical_cache)) return "Close apps using the AI runtime before deleting its cache.";
  removed = true;
  return std::nullopt;
}

}  // namespace

// The warning is written as JSON null when absent; removedApp is whatever the result holds, true
// by default.
void to_json(nlohmann::ordered_json& out, const RemoveResult& result) {
  out = nlohmann::ordered_json::object();
  out["removedApp"] = result.removed_app;
  out["removedModels"] = result.removed_models;
  out["warning"] = result.warning ? nlohmann::ordered_json(*result.warning) : nlohmann::ordered_json(nullptr);
}

Status uninstall_app() {
  const auto app_dir = installer::app_storage_root();
  if (!app_dir) return std::unexpected(app_dir.error());
  // No storage root on disk means nothing was installed, which counts as success.
  if (!platform::metadata(*app_dir)) return {};

  std::vector<fs::path> targets;
  // Collection pass: unselected names are skipped before any resolving, and a selected name that
  // is not a real folder fails the whole uninstall before anything is deleted.
  auto selected = for_each_entry(*app_dir, [&](const fs::path& path, const platform::FolderEntry& entry) -> Status {
    if (!is_selected(text::utf8_lossy(entry.name))) return {};
    auto inside = installer::resolve_app_dir(*app_dir, path);
    if (!inside) return std::unexpected(inside.error());
    if (!is_real_folder(entry)) return fail("App removal path is invalid.");
    targets.push_back(std::move(*inside));
    return {};
  });
  if (!selected) return selected;

  // Every target is checked before any is deleted, so a program in use anywhere leaves all targets
  // intact.
  for (const auto& target : targets) {
    if (auto free = check_not_in_use(*app_dir, target); !free) return free;
  }

  for (const auto& target : targets) {
    // Each target is resolved again just before deletion, since the tree may have changed after
    // the check.
    auto inside = installer::resolve_app_dir(*app_dir, target);
    if (!inside) return std::unexpected(inside.error());
    if (!platform::remove_tree(*inside))
      return fail("Some app files could not be deleted. Close Lumenframe and retry uninstall.");
  }

  // The version record goes last: a removal that fails part-way (a file held open, say)
  // keeps the record of what is still there, and launch refuses a version that lost
  // files, so nothing half-deleted ever starts.
  for (const char* name : {"current.json", "current.new"}) {
    const auto file = *app_dir / name;
    // A record file that is absent is skipped; a failed removal returns before the later name is
    // tried.
    if (!platform::own_metadata(file)) continue;
    if (auto removed = platform::remove_file(file); !removed) return removed;
  }
  return {};
}

Result<RemoveResult> remove_app(bool delete_models, const fs::path& desktop) {
  // The lock covers the shortcut and cache steps too, not only the uninstall.
  std::lock_guard lock(installer::lifecycle_mutex());
  // An uninstall failure ends the call; the shortcut and cache are left untouched.
  if (auto uninstalled = uninstall_app(); !uninstalled) return std::unexpected(uninstalled.error());

  RemoveResult result;
  result.warning = remove_managed_shortcut(desktop);
  if (delete_models) {
    if (auto warning = remove_model_cache(result.removed_models))
      result.warning = result.warning ? *result.warning + " " + *warning : std::move(*warning);
  }
  return result;
}

}  // namespace jorv::app_management
