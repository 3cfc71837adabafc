/*
 * Reads, checks and saves the MCP folder settings. load_mcp_settings reads the file, parses it,
 * checks the count and re-validates each stored folder through canonical_folder. save_mcp_roots
 * checks the count, canonicalises and de-duplicates the page's folders, and replaces the file
 * through a temporary file. Both use the same parse_settings/serialize_settings pair and the same
 * canonicalisation.
 */
#include "mcp_settings/settings.hpp"

#include <algorithm>

#include "common/json.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"

namespace jorv::mcp_settings {
namespace fs = std::filesystem;
namespace {

constexpr const char* kCountSentence = "Choose 1\u20138 MCP folders.";
constexpr const char* kNotFolderSentence = "MCP access must point to folders.";

// Zero folders and more than kMaxRoots folders both fail: 0 and 9 are refused, 1 and 8 are
// accepted.
bool count_ok(std::size_t n) { return n >= 1 && n <= kMaxRoots; }

// The canonical folder of an entry; missing when it cannot be canonicalised. An embedded
// NUL would cut the path short at the system call and name another folder.
Result<fs::path> canonical_folder(std::string_view entry, const char* missing) {
  if (entry.find('\0') != std::string_view::npos) return fail(missing);
  auto canon = platform::canonical(platform::path_from_utf8(entry));
  if (!canon) return fail(missing);
  // The checked path is the canonical one, so a link to a file is refused just like a file.
  if (!platform::is_folder(*canon)) return fail(kNotFolderSentence);
  return std::move(*canon);
}

}  // namespace

// Lossy, so it always returns text; two paths that differ only in ill-formed sequences can give
// the same text.
std::string path_text(const fs::path& path) { return text::utf8_lossy(path.native()); }

Result<fs::path> mcp_settings_path() {
  const auto local = platform::local_app_data();
  if (!local) return std::unexpected(local.error());
  return *local / "Corvilane" / "mcp-settings.json";
}

std::optional<Settings> parse_settings(std::string_view text) {
  // Only allowed_roots must not repeat; other keys are skipped whatever they hold.
  static constexpr std::string_view kFields[] = {"allowed_roots"};
  // Only allowed_roots is listed as a record key, so only that key is held to appearing once.
  const auto value = json::parse_record(text, json::RecordKeys{kFields});
  if (!value) return std::nullopt;
  const auto fields = json::record_fields(*value, {"allowed_roots"});
  if (!fields) return std::nullopt;
  const json::Value* roots = (*fields)[0];
  if (!roots || !roots->is_array()) return std::nullopt;
  Settings settings;
  for (const auto& entry : *roots) {
    // One non-string entry makes the whole text unusable.
    if (!entry.is_string()) return std::nullopt;
    settings.allowed_roots.push_back(entry.get<std::string>());
  }
  return settings;
}

std::string serialize_settings(const Settings& settings) {
  return nlohmann::json{{"allowed_roots", settings.allowed_roots}}.dump();
}

Result<fs::path> validate_mcp_root(std::string_view entry) {
  return canonical_folder(entry, "An MCP folder no longer exists.");
}

Result<std::vector<fs::path>> collect_mcp_roots(const std::vector<std::string>& entries) {
  std::vector<fs::path> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    auto root = validate_mcp_root(entry);
    if (!root) return std::unexpected(root.error());
    out.push_back(std::move(*root));
  }
  return out;
}

Result<std::vector<fs::path>> load_mcp_settings() {
  const auto path = mcp_settings_path();
  if (!path) return std::unexpected(path.error());
  // A missing file gives its own sentence, telling the user to choose folders first, apart from a
  // read failure.
  if (!platform::metadata(*path)) return fail("Choose the folders agents may access in JORV Hub first.");
  const auto text = platform::read_file(*path);
  if (!text) return fail("MCP folder settings could not be read.");
  const auto settings = parse_settings(*text);
  if (!settings) return fail("MCP folder settings are invalid.");
  // The count is checked on the stored entries as written, before any folder is validated.
  if (!count_ok(settings->allowed_roots.size())) return fail(kCountSentence);
  return collect_mcp_roots(settings->allowed_roots);
}

Result<std::vector<std::string>> save_mcp_roots(const std::vector<std::string>& roots) {
  // The count is taken before de-duplication. Nine entries that canonicalise to three folders are
  // still refused, and two spellings of one folder pass as a count of two and are saved as one.
  if (!count_ok(roots.size())) return fail(kCountSentence);

  Settings settings;
  for (const auto& root : roots) {
    const auto canon = canonical_folder(root, "That MCP folder does not exist.");
    if (!canon) return std::unexpected(canon.error());
    auto entry = path_text(*canon);
    // Comparison is on the canonical text, so "C:\a\..\b" and "C:\b" collapse to one entry, kept
    // at its first position.
    if (std::find(settings.allowed_roots.begin(), settings.allowed_roots.end(), entry) == settings.allowed_roots.end())
      settings.allowed_roots.push_back(std::move(entry));
  }

  const auto path = mcp_settings_path();
  if (!path) return std::unexpected(path.error());
  if (!path->has_parent_path()) return fail("MCP settings path is invalid.");
  const fs::path folder = path->parent_path();
  if (!platform::create_folders(folder)) return fail("MCP settings directory could not be created.");

  // The new content goes to mcp-settings.new in the same folder and then replaces the file by
  // rename. A rename failure gets its own sentence.
  const auto replaced = platform::replace_file(folder / "mcp-settings.new", *path, serialize_settings(settings));
  if (!replaced) {
    if (replaced.error() == platform::ReplaceStep::kRename) return fail("MCP settings could not be activated.");
    return fail("MCP settings could not be saved.");
  }
  return std::move(settings.allowed_roots);
}

}  // namespace jorv::mcp_settings
