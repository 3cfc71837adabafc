/*
 * Bridges the Windows backend and the common code. It converts between the system's UTF-16 and the
 * program's WTF-8 text, rewrites paths into extended-length form for the file functions, and opens
 * existing files through that form.
 */
#include "platform/windows/win.hpp"

#include "common/text.hpp"
#include "platform/fs.hpp"

namespace jorv::platform::win {
namespace {

std::u16string_view as_u16(std::wstring_view text) {
  // On Windows wchar_t is 16 bits, so the same units are viewed as char16_t without copying.
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring widen(std::string_view text) {
  const auto units = text::wtf8_to_utf16(text);
  return {reinterpret_cast<const wchar_t*>(units.data()), units.size()};
}

std::string narrow(std::wstring_view text) { return text::utf16_to_wtf8(as_u16(text)); }

std::string narrow_lossy(std::wstring_view text) { return text::utf16_to_utf8_lossy(as_u16(text)); }

std::wstring long_path(const std::filesystem::path& path) {
  const std::wstring& in = path.native();
  // An embedded NUL would make c_str end the path early, so such a path fails instead.
  if (in.empty() || in.find(L'\0') != std::wstring::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  if (in.starts_with(L"\\\\?\\")) return in;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is too small, it grows to the returned count, which includes the terminator.
    // For example, a 300-character result first returns 301, then returns 300 on the retry.
    const DWORD n = GetFullPathNameW(in.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  if (full.size() >= 4 && is_separator(full[0]) && is_separator(full[1]) && full[2] == L'.' && is_separator(full[3]))
    return full;  // a device path stays as it is
  // A UNC path such as \\server\share\x becomes \\?\UNC\server\share\x.
  if (full.size() >= 2 && is_separator(full[0]) && is_separator(full[1])) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

UniqueHandle open_existing(const std::filesystem::path& path, DWORD access, DWORD flags) {
  const auto p = long_path(path);
  if (p.empty()) return nullptr;
  return owned(CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr));
}

Sentence last_error() { return os_error_text(static_cast<int>(GetLastError())); }

}  // namespace jorv::platform::win
