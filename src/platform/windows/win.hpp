#pragma once
// What the Windows backend's sources share: text and path conversions, owned handles and
// the last error as a sentence.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/unique_handle.hpp"

namespace jorv::platform::win {

// UTF-8 (or the lossless generalized form of text::utf16_to_wtf8) to UTF-16 and back.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);
// UTF-16 to UTF-8 with every unpaired surrogate replaced by U+FFFD.
std::string narrow_lossy(std::wstring_view text);

// The path as the system's file functions take it without the MAX_PATH limit: made
// absolute against the current folder, separators turned into backslashes, "." and ".."
// resolved, then in extended-length form (\\?\C:\..., \\?\UNC\server\share\...). A path
// already in extended-length form is taken as written, as the system does. Empty on
// failure, with the reason in GetLastError.
std::wstring long_path(const std::filesystem::path& path);

// Closes a handle; INVALID_HANDLE_VALUE, which some functions give for none, is left alone.
inline void close_handle(HANDLE h) noexcept {
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}
using UniqueHandle = UniquePtr<void, close_handle>;

// A handle from CreateFileW, or nullptr for INVALID_HANDLE_VALUE.
inline UniqueHandle owned(HANDLE h) { return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

// Opens a file or folder (following links) for the given access, shared with every other
// opener; nullptr on failure.
UniqueHandle open_existing(const std::filesystem::path& path, DWORD access, DWORD flags = FILE_FLAG_BACKUP_SEMANTICS);

// A link in every sense that matters here: a name surrogate (symbolic link, junction), or
// a reparse point whose tag cannot be learnt, since it may lead anywhere.
inline bool is_link(const FILE_ATTRIBUTE_TAG_INFO& info) {
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (info.ReparseTag == 0 || IsReparseTagNameSurrogate(info.ReparseTag));
}

// os_error_text of GetLastError().
Sentence last_error();

}  // namespace jorv::platform::win
