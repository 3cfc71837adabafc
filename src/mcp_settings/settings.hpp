#pragma once
// The MCP folder settings file mcp-settings.json: its path, reader, per-folder checks and
// atomic save. The hub writes it; the launcher reads it with this same code.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace jorv::mcp_settings {

// The record of the file: 1 to 8 canonical folder texts once loaded.
struct Settings {
  std::vector<std::string> allowed_roots;
};

inline constexpr std::size_t kMaxRoots = 8;

// LOCALAPPDATA joined with Corvilane/mcp-settings.json.
[[nodiscard]] Result<std::filesystem::path> mcp_settings_path();

// Reads the file afresh and checks every stored folder again; stored order, no
// de-duplication.
[[nodiscard]] Result<std::vector<std::filesystem::path>> load_mcp_settings();

// One stored entry: its canonical path, which must be a folder.
[[nodiscard]] Result<std::filesystem::path> validate_mcp_root(std::string_view entry);

// validate_mcp_root over the entries in order; the first failure ends it.
[[nodiscard]] Result<std::vector<std::filesystem::path>> collect_mcp_roots(const std::vector<std::string>& entries);

// Checks and canonicalises the page's folders and replaces the file by one rename.
// Returns the saved texts, de-duplicated in order of first occurrence.
[[nodiscard]] Result<std::vector<std::string>> save_mcp_roots(const std::vector<std::string>& roots);

// The reader's rules: no byte-order mark, allowed_roots exactly once (other keys may repeat
// and hold anything), an array of strings, object or one-element array form. nullopt when
// the text is not a Settings.
std::optional<Settings> parse_settings(std::string_view text);

// The written form: compact, no line break at the end.
std::string serialize_settings(const Settings& settings);

// A path as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace jorv::mcp_settings
