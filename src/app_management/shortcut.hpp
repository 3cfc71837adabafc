#pragma once
// The managed desktop shortcut: written by PowerShell, remembered in desktop-shortcut.json.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace jorv::app_management {

inline constexpr const char* kShortcutName = "Lumenframe.lnk";

// LOCALAPPDATA/Corvilane/Apps/Lumenframe/desktop-shortcut.json.
[[nodiscard]] Result<std::filesystem::path> shortcut_record_path();

// The record's "path": the reader's error text, the JSON reader's text, or
// "Invalid shortcut record" when the key holds no string.
[[nodiscard]] Result<std::filesystem::path> read_recorded_path(const std::filesystem::path& record);

// A single-quoted PowerShell literal: every kind of single quote doubled.
std::string quote_powershell_literal(std::string_view text);

// The one-line script that saves the shortcut through WScript.Shell.
[[nodiscard]] Result<std::string> shortcut_script(const std::filesystem::path& shortcut,
                                                  const std::filesystem::path& hub_exe);

// How long PowerShell may take to save the shortcut. It runs while the lifecycle lock is
// held, so one that never ends must not hold up every later install, restore or removal.
inline constexpr std::chrono::milliseconds kShortcutScriptLimit{60'000};

// Runs the script through powershell.exe from the program search and checks its result.
// A PowerShell still running after time_limit is ended, with what it started, and the
// shortcut counts as not created.
[[nodiscard]] Status run_shortcut_script(const std::filesystem::path& shortcut, const std::filesystem::path& hub_exe,
                                         std::chrono::milliseconds time_limit = kShortcutScriptLimit);

// Writes desktop/Lumenframe.lnk for the hub's --launch-lumenframe and records it.
// Returns the shortcut's path as text.
[[nodiscard]] Result<std::string> create_desktop_shortcut(
    const std::filesystem::path& desktop, std::chrono::milliseconds script_limit = kShortcutScriptLimit);

}  // namespace jorv::app_management
