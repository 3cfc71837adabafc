/*
 * create_desktop_shortcut holds the lifecycle mutex, refuses unless the app is installed and the
 * desktop is an absolute folder, and refuses an existing shortcut file its JSON record does not
 * name. It then builds a one-line PowerShell script from quoted path literals, runs it
 * base64-encoded with a time limit, and only after the .lnk exists writes the record with the
 * shortcut path and hub executable.
 */
#include "app_management/shortcut.hpp"

#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "app_management/launch.hpp"
#include "common/encoding.hpp"
#include "common/text.hpp"
#include "installer/lifecycle_lock.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;

namespace jorv::app_management {
namespace {

constexpr const char* kCouldNotCreate = "Windows could not create the shortcut.";

// The lossy conversion keeps every path valid UTF-8, so it can go into the script and the JSON
// record without failing.
std::string as_text(const fs::path& path) { return text::utf8_lossy(path.string()); }

// The length of the single-quote character at text[i] (U+0027 or U+2018 to U+201B), or 0.
std::size_t quote_length_at(std::string_view text, std::size_t i) {
  if (text[i] == '\'') return 1;
  // U+2018 to U+201B in UTF-8: E2 80 98 to E2 80 9B.
  if (text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size()) {
    const auto last = static_cast<unsigned char>(text[i + 2]);
    if (last >= 0x98 && last <= 0x9B) return 3;
  }
  return 0;
}

}  // namespace

Result<fs::path> shortcut_record_path() {
  const auto local = platform::get_env("LOCALAPPDATA");
  if (!local) return fail("Windows app storage is unavailable");
  return fs::path(*local) / "Corvilane/Apps/Lumenframe" / "desktop-shortcut.json";
}

Result<fs::path> read_recorded_path(const fs::path& record) {
  const auto bytes = platform::read_file(record);
  if (!bytes) return std::unexpected(bytes.error());
  nlohmann::json value;
  try {
    // nlohmann's parse throws on malformed text; the exception's text becomes the error.
    value = nlohmann::json::parse(*bytes);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (!value.is_object() || !value.contains("path") || !value["path"].is_string())
    return fail("Invalid shortcut record");
  return fs::path(value["path"].get<std::string>());
}

std::string quote_powershell_literal(std::string_view text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size();) {
    // A quote is appended twice and anything else byte by byte, so "it's" becomes 'it''s' and
    // multibyte characters pass unchanged.
    const std::size_t quote = quote_length_at(text, i);
    const auto piece = text.substr(i, quote == 0 ? 1 : quote);
    out.append(piece);
    if (quote != 0) out.append(piece);
    i += piece.size();
  }
  out += '\'';
  return out;
}

Result<std::string> shortcut_script(const fs::path& shortcut, const fs::path& hub_exe) {
  const auto exe = as_text(hub_exe);
  // A bare file name has no folder to use as WorkingDirectory.
  if (hub_exe.parent_path().empty()) return fail("Invalid Hub path");
  return "$shell = New-Object -ComObject WScript.Shell; $link = $shell.CreateShortcut(" +
         quote_powershell_literal(as_text(shortcut)) + "); $link.TargetPath = " + quote_powershell_literal(exe) +
         "; $link.Arguments = '--launch-lumenframe'; $link.WorkingDirectory = " +
         quote_powershell_literal(as_text(hub_exe.parent_path())) +
         "; $link.Description = 'Launch the installed Lumenframe version through JORV Hub'; $link.IconLocation = " +
         quote_powershell_literal(exe + ",0") + "; $link.Save()";
}

Status run_shortcut_script(const fs::path& shortcut, const fs::path& hub_exe, std::chrono::milliseconds time_limit) {
  const auto script = shortcut_script(shortcut, hub_exe);
  if (!script) return std::unexpected(script.error());
  // The script is valid UTF-8: every path went through the lossy conversion.
  const auto encoded = encoding::base64_encode(text::utf8_to_utf16le<std::string>(*script).value_or(""));

  const auto powershell = platform::find_program("powershell.exe");
  if (!powershell) return fail(kCouldNotCreate);
  platform::SpawnOptions options;
  options.program = *powershell;
  // -EncodedCommand takes the script as base64 of its UTF-16LE bytes; -NoProfile keeps profile
  // scripts from running first.
  options.args = {"-NoProfile", "-NonInteractive", "-EncodedCommand", encoded};
  options.stdio = platform::ChildStdio::kNullInDiscard;
  const auto code = platform::run_supervised(options, time_limit);
  // No exit code, a nonzero code, or no file at the path afterwards all count as failure.
  if (!code || *code != 0 || !platform::is_plain_file(shortcut)) return fail(kCouldNotCreate);
  return {};
}

Result<std::string> create_desktop_shortcut(const fs::path& desktop, std::chrono::milliseconds script_limit) {
  // The lock covers the checks, the script and the record write, so an install, restore or removal
  // cannot change the version between them.
  std::lock_guard lock(installer::lifecycle_mutex());
  if (!desktop.is_absolute() || !platform::is_folder(desktop))
    return fail("The Windows desktop directory is unavailable.");
  const auto installed = installed_version();
  if (!installed) return std::unexpected(installed.error());
  if (!*installed) return fail("Install Lumenframe before creating its shortcut.");

  const auto shortcut = desktop / kShortcutName;
  const auto record_path = shortcut_record_path();
  if (!record_path) return std::unexpected(record_path.error());
  const auto recorded = read_recorded_path(*record_path);
  // An existing entry at the shortcut path is replaced only when the record names exactly this
  // path; an unreadable or missing record counts as not naming it.
  const bool occupied = platform::own_metadata(shortcut).has_value();
  if (occupied && (!recorded || *recorded != shortcut))
    return fail("A Lumenframe shortcut already exists. Rename it before creating a managed shortcut.");

  const auto hub_exe = platform::hub_executable();
  if (!hub_exe) return std::unexpected(hub_exe.error());
  // The record holds text; a path that is not text could not be found again later.
  if (!text::is_valid_utf8(hub_exe->string())) return fail("The JORV Hub path cannot be recorded for the shortcut.");

  if (auto written = run_shortcut_script(shortcut, *hub_exe, script_limit); !written)
    return std::unexpected(written.error());

  // The record is written only after the script succeeded and the file was seen.
  if (auto made = platform::create_folders(record_path->parent_path()); !made) return std::unexpected(made.error());
  nlohmann::ordered_json record;
  record["path"] = as_text(shortcut);
  record["target"] = hub_exe->string();
  std::string serialised;
  try {
    // dump throws on invalid UTF-8; path was made valid by as_text and target was checked above.
    serialised = record.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  auto file = platform::WriteFile::open(*record_path, platform::WriteFile::Mode::kTruncate);
  if (!file) return std::unexpected(file.error());
  if (auto stored = file->write_all(serialised); !stored) return std::unexpected(stored.error());
  // The returned text is the same lossy form stored under "path".
  return as_text(shortcut);
}

}  // namespace jorv::app_management
