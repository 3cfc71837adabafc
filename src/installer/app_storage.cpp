/*
 * Keeps the app's storage in bounds: it locates the per-user app folder, resolves paths so they
 * stay strictly inside it and creates subfolders without following links out of it. It also checks
 * version strings and reads and writes current.json, the record of the current and previous
 * version.
 */
#include "installer/app_storage.hpp"

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "platform/fs.hpp"

namespace jorv::installer {

Result<std::filesystem::path> app_storage_root() {
  const auto local = platform::local_app_data();
  if (!local) return std::unexpected(local.error());
  return *local / "Corvilane" / "Apps" / "Lumenframe";
}

Result<std::filesystem::path> resolve_app_dir(const std::filesystem::path& app_dir,
                                              const std::filesystem::path& folder) {
  const auto root = platform::canonical(app_dir);
  if (!root) return fail("App storage could not be resolved.");
  auto resolved = platform::canonical(folder);
  if (!resolved) return fail("App directory could not be resolved.");
  // Both canonical forms have links and dots resolved, so a link inside that points elsewhere
  // fails here; the app folder itself is refused too, since only strict descendants pass.
  if (*resolved == *root || !platform::path_starts_with(*resolved, *root))
    return fail("App directory escaped its installation boundary.");
  return std::move(*resolved);
}

Status create_app_folder(const std::filesystem::path& app_dir, const std::filesystem::path& relative,
                         const char* failure) {
  if (!platform::create_folders(app_dir)) return fail(failure);
  auto folder = app_dir;
  for (const auto& component : relative) {
    folder /= component;
    // A folder made at the same moment by someone else is checked like any existing one,
    // so a failed creation shows in the metadata read after it, not in its own result.
    auto info = platform::own_metadata(folder);
    if (!info) {
      (void)platform::create_folder(folder);
      info = platform::own_metadata(folder);
    }
    if (!info) return fail(failure);
    // The boundary is checked before the type, so a link leading out of the app folder reports the
    // escape sentence rather than failure, and nothing is created beneath it.
    if (auto inside = resolve_app_dir(app_dir, folder); !inside) return std::unexpected(inside.error());
    if (!info->is_folder) return fail(failure);
  }
  return {};
}

// Accepts 1 to 32 ASCII letters, digits, '-' and '.', starting with a digit and without "..":
// "1.2.0-beta" passes, "1..2", ".1" and "1/2" fail, so a version never holds a path separator.
bool is_valid_version(std::string_view version) {
  if (version.empty() || version.size() > 32) return false;
  if (version.front() < '0' || version.front() > '9') return false;
  if (version.find("..") != std::string_view::npos) return false;
  for (const char c : version) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

namespace {

std::optional<Installed> parse_installed(std::string_view text) {
  const auto value = json::parse_strict(text);
  if (!value) return std::nullopt;
  // The version record has no array form.
  const auto fields = json::object_fields(*value, {"current", "previous"});
  if (!fields) return std::nullopt;
  const auto* current = (*fields)[0];
  const auto* previous = (*fields)[1];
  if (!json::is_string(current)) return std::nullopt;
  // current must be a string; previous may be absent or null, both meaning none, and any other
  // non-string type makes the record unreadable.
  Installed record{current->get<std::string>(), std::nullopt};
  if (previous && !previous->is_null()) {
    if (!previous->is_string()) return std::nullopt;
    record.previous = previous->get<std::string>();
  }
  return record;
}

}  // namespace

Result<std::optional<Installed>> read_installed(const std::filesystem::path& app_dir) {
  const auto path = app_dir / "current.json";
  // A missing record means not installed and is no error; a record that is present but unreadable
  // or invalid is.
  if (!platform::metadata(path)) return std::optional<Installed>();
  const auto text = platform::read_file(path);
  if (!text) return fail("Installed version record could not be read.");
  auto record = parse_installed(*text);
  if (!record || !is_valid_version(record->current) || (record->previous && !is_valid_version(*record->previous)))
    return fail("Installed version record is invalid.");
  return record;
}

Status write_installed(const std::filesystem::path& app_dir, const Installed& record) {
  if (!platform::create_folders(app_dir)) return fail("Could not create the app directory.");
  nlohmann::ordered_json out;
  out["current"] = record.current;
  // none is written as JSON null, which parse_installed reads back as none, e.g.
  // {"current":"1.2.0","previous":null}.
  out["previous"] = record.previous ? nlohmann::ordered_json(*record.previous) : nlohmann::ordered_json(nullptr);
  const auto written = platform::replace_file(app_dir / "current.new", app_dir / "current.json", out.dump());
  if (!written) {
    // A failed rename is reported apart from a failed write, as the step that would make the new
    // version current.
    if (written.error() == platform::ReplaceStep::kRename) return fail("Could not activate the verified version.");
    return fail("Could not write version record.");
  }
  return {};
}

}  // namespace jorv::installer
