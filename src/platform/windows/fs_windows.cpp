// The file-system and environment facilities on Win32.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <utility>
#include <vector>

#include "platform/fs.hpp"
#include "platform/windows/win.hpp"

namespace jorv::platform {
namespace fs = std::filesystem;
using win::last_error;
using win::long_path;
using win::open_existing;
using win::UniqueHandle;

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive letter and a separator, a UNC share (\\server\share), or an extended-length or
// device path (\\?\..., \\.\...); either separator counts, as the system takes both.
bool is_absolute_windows_path(std::wstring_view v) {
  if (v.size() >= 3 && std::iswalpha(v[0]) && v[0] < 0x80 && v[1] == L':' && is_separator(v[2])) return true;
  if (v.size() < 2 || !is_separator(v[0]) || !is_separator(v[1])) return false;
  if (v.size() >= 4 && (v[2] == L'?' || v[2] == L'.') && is_separator(v[3])) return true;
  const auto server_end = std::find_if(v.begin() + 2, v.end(), is_separator);
  if (server_end == v.begin() + 2 || server_end == v.end()) return false;
  const auto share_begin = server_end + 1;
  return share_begin != v.end() && !is_separator(*share_begin);
}

std::optional<std::wstring> wide_env(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

// The final path as GetFinalPathNameByHandleW gives it, normalized, with the DOS volume.
std::optional<std::wstring> final_path(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
}

// The same text built from the object's NT name (\Device\HarddiskVolume1\...,
// \Device\Mup\server\share\..., or \??\C:\...) and the drive letter that names its volume. Only for
// implementations whose GetFinalPathNameByHandleW gives up on names longer than MAX_PATH
// (Wine's answers ERROR_MORE_DATA however large the buffer), so a long path still has
// its canonical form.
std::optional<std::wstring> final_path_from_nt_name(HANDLE h) {
  std::vector<unsigned char> buf(sizeof(OBJECT_NAME_INFORMATION) + 65536 * sizeof(wchar_t));
  ULONG got = 0;
  if (NtQueryObject(h, ObjectNameInformation, buf.data(), static_cast<ULONG>(buf.size()), &got) != 0)
    return std::nullopt;
  const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buf.data());
  const std::wstring_view nt(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
  constexpr std::wstring_view kMup = L"\\Device\\Mup\\";
  constexpr std::wstring_view kDosDevices = L"\\??\\";  // a name already in the DOS namespace
  if (nt.starts_with(kMup)) return L"\\\\?\\UNC\\" + std::wstring(nt.substr(kMup.size()));
  if (nt.starts_with(kDosDevices)) return L"\\\\?\\" + std::wstring(nt.substr(kDosDevices.size()));
  wchar_t drive[] = L"A:";
  wchar_t device[MAX_PATH];
  for (; drive[0] <= L'Z'; ++drive[0]) {
    const DWORD n = QueryDosDeviceW(drive, device, MAX_PATH);
    if (n == 0) continue;
    const std::wstring_view dev(device);
    if (nt.starts_with(dev) && nt.size() > dev.size() && nt[dev.size()] == L'\\')
      return L"\\\\?\\" + std::wstring(drive) + std::wstring(nt.substr(dev.size()));
  }
  return std::nullopt;
}

FolderEntry::Type entry_type(const fs::path& folder, const WIN32_FIND_DATAW& data) {
  using Type = FolderEntry::Type;
  const DWORD attrs = data.dwFileAttributes;
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    DWORD tag = data.dwReserved0;
    if (tag == 0) {
      // Not every implementation reports the tag in the listing; ask the entry itself.
      if (auto h =
              open_existing(folder / data.cFileName, 0, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO info{};
        if (GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info)) tag = info.ReparseTag;
      }
    }
    if (win::is_link({attrs, tag})) return Type::kLink;
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Type::kFolder;
  if (attrs & FILE_ATTRIBUTE_DEVICE) return Type::kOther;
  return Type::kFile;
}

Status move(const fs::path& from, const fs::path& to, DWORD flags) {
  const auto f = long_path(from);
  if (f.empty()) return fail(last_error());
  const auto t = long_path(to);
  if (t.empty()) return fail(last_error());
  if (!MoveFileExW(f.c_str(), t.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return fail(last_error());
  return {};
}

}  // namespace

std::optional<std::string> get_env(const char* name) {
  const auto value = wide_env(win::widen(name).c_str());
  if (!value) return std::nullopt;
  return win::narrow_lossy(*value);
}

Result<fs::path> local_app_data() {
  const auto value = wide_env(L"LOCALAPPDATA");
  if (!value) return fail("Windows app storage is unavailable.");
  if (!is_absolute_windows_path(*value)) return fail("Windows app storage path is invalid.");
  return fs::path(*value);
}

Result<fs::path> temp_folder() {
  std::wstring buf(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return fail(last_error());
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n);  // the size needed, its terminator included
  }
  // The system's text ends in a separator, which no other folder path here keeps.
  if (buf.size() > 3 && (buf.back() == L'\\' || buf.back() == L'/')) buf.pop_back();
  return fs::path(buf);
}

std::string os_error_text(int error_code) {
  wchar_t* raw = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(error_code), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const UniquePtr<wchar_t, LocalFree> message(raw);
  std::wstring text = n ? std::wstring(message.get(), n) : L"Unknown error";
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return win::narrow_lossy(text) + " (os error " + std::to_string(static_cast<DWORD>(error_code)) + ")";
}

fs::path path_from_utf8(std::string_view text) { return fs::path(win::widen(text)); }

Result<fs::path> canonical(const fs::path& path) {
  // No access rights asked for: the final path of a file that others hold open without
  // sharing can still be read. Backup semantics let a folder be opened.
  const auto h = open_existing(path, 0);
  if (!h) return fail(last_error());
  auto text = final_path(h.get());
  if (!text && (GetLastError() == ERROR_MORE_DATA || GetLastError() == ERROR_NOT_ENOUGH_MEMORY))
    text = final_path_from_nt_name(h.get());
  if (!text) return fail(last_error());
  return fs::path(std::move(*text));
}

Result<FileInfo> metadata(const fs::path& path) {
  const auto h = open_existing(path, 0);
  if (!h) return fail(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return fail(last_error());
  const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  const bool regular = !folder && GetFileType(h.get()) == FILE_TYPE_DISK;
  return FileInfo{folder, regular, (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

Result<FileInfo> own_metadata(const fs::path& path) {
  const auto h = open_existing(path, 0, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) return fail(last_error());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) return fail(last_error());
  if (win::is_link(tag)) return FileInfo{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return fail(last_error());
  const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  const bool regular = !folder && GetFileType(h.get()) == FILE_TYPE_DISK;
  return FileInfo{folder, regular, (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

bool is_plain_file(const fs::path& path) {
  const auto info = metadata(path);
  return info && info->is_regular;
}

bool is_folder(const fs::path& path) {
  const auto info = metadata(path);
  return info && info->is_folder;
}

Result<fs::path> current_executable() {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, out.data(), static_cast<DWORD>(out.size()));
    if (n == 0) return fail(last_error());
    if (n < out.size()) {
      out.resize(n);
      return fs::path(std::move(out));
    }
    out.resize(out.size() * 2);  // cut short: try a larger buffer
  }
}

void close_native_file(NativeFile file) noexcept { CloseHandle(file); }

namespace {

// Keeps the opened handle only when it is a regular file: a folder, a pipe or a device
// (NUL, CON, a named pipe's client end) fails with the system's error for a wrong
// parameter, before anything is read from or written to it.
Result<UniqueHandle> regular_file(UniqueHandle h) {
  if (!h) return fail(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return fail(os_error_text(ERROR_INVALID_PARAMETER));
  if (!GetFileInformationByHandle(h.get(), &info)) return fail(last_error());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail(os_error_text(ERROR_INVALID_PARAMETER));
  return h;
}

}  // namespace

Result<ReadFile> ReadFile::open(const fs::path& path) {
  auto h = regular_file(open_existing(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL));
  if (!h) return std::unexpected(h.error());
  return ReadFile(h->release());
}

Result<std::size_t> ReadFile::read_some(std::span<char> buf) {
  DWORD n = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(buf.size(), 1u << 30));
  if (!::ReadFile(fd_.get(), buf.data(), want, &n, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // a pipe's writer has gone: its end
    return fail(last_error());
  }
  return n;
}

Result<WriteFile> WriteFile::open(const fs::path& path, Mode mode) {
  const auto p = long_path(path);
  if (p.empty()) return fail(last_error());
  // The name is opened as it is, never through a link, and an existing file is opened
  // unchanged: only once it is known to be a regular file is it emptied.
  const DWORD access = (mode == Mode::kAppend ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE) | FILE_READ_ATTRIBUTES;
  const DWORD disposition = mode == Mode::kCreateNew ? CREATE_NEW : OPEN_ALWAYS;
  auto h = regular_file(
      win::owned(CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!h) return std::unexpected(h.error());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h->get(), FileAttributeTagInfo, &tag, sizeof tag)) return fail(last_error());
  // As a name with too many links to resolve: the nearest to refusing to follow one.
  if (win::is_link(tag)) return fail(os_error_text(ERROR_CANT_RESOLVE_FILENAME));
  if (mode == Mode::kTruncate && !SetEndOfFile(h->get())) return fail(last_error());
  return WriteFile(h->release());
}

Status WriteFile::write_all(std::string_view data) {
  while (!data.empty()) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    if (!::WriteFile(fd_.get(), data.data(), want, &n, nullptr)) return fail(last_error());
    if (n == 0) return fail(os_error_text(ERROR_WRITE_FAULT));
    data.remove_prefix(n);
  }
  return {};
}

Status WriteFile::flush() {
  if (!FlushFileBuffers(fd_.get())) return fail(last_error());
  return {};
}

Result<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
  auto pattern = long_path(folder);
  if (pattern.empty()) return fail(last_error());
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  const HANDLE raw = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
  std::vector<FolderEntry> out;
  if (raw == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return out;  // a drive's root with nothing on it
    return fail(last_error());
  }
  const UniquePtr<void, FindClose> find(raw);
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    out.push_back({win::narrow(name), entry_type(folder, data)});
  } while (FindNextFileW(raw, &data));
  if (GetLastError() != ERROR_NO_MORE_FILES) return fail(last_error());
  return out;
}

Status rename(const fs::path& from, const fs::path& to) {
  // With POSIX semantics (Windows 10 1809 and later) a reader that shares deletion never
  // blocks the replacement and keeps reading the old file; systems without them refuse
  // the flags, and the classic move replaces a file nobody holds open.
  if (const auto h =
          open_existing(from, DELETE | SYNCHRONIZE, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT)) {
    const auto target = long_path(to);
    if (target.empty()) return fail(last_error());
    const std::size_t bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, target.data(), bytes);
    if (SetFileInformationByHandle(h.get(), FileRenameInfoEx, info, static_cast<DWORD>(buf.size()))) return {};
    const DWORD e = GetLastError();
    if (e != ERROR_INVALID_PARAMETER && e != ERROR_NOT_SUPPORTED && e != ERROR_INVALID_FUNCTION)
      return fail(os_error_text(static_cast<int>(e)));
  }
  return move(from, to, MOVEFILE_REPLACE_EXISTING);
}

Status rename_folder(const fs::path& from, const fs::path& to) {
  // Windows refuses to move a folder while a file in it is open, and a running program
  // holds its file open without write sharing. The same test made here first keeps that
  // outcome on file systems that move such a folder anyway (Wine's maps onto the host's).
  if (const auto entries = list_folder(from)) {
    for (const auto& e : *entries) {
      if (e.type != FolderEntry::Type::kFile) continue;
      const auto p = long_path(from / win::widen(e.name));
      const auto h = win::owned(CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      if (!h && GetLastError() == ERROR_SHARING_VIOLATION) return fail(last_error());
    }
  }
  return move(from, to, 0);
}

Status create_folder(const fs::path& path) {
  const auto p = long_path(path);
  if (p.empty()) return fail(last_error());
  if (!CreateDirectoryW(p.c_str(), nullptr)) return fail(last_error());
  return {};
}

Status open_exclusively(const fs::path& path) {
  const auto p = long_path(path);
  if (p.empty()) return fail(last_error());
  if (!win::owned(CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)))
    return fail(last_error());
  return {};
}

Status hard_link(const fs::path& existing, const fs::path& link) {
  const auto e = long_path(existing);
  const auto l = long_path(link);
  if (e.empty() || l.empty()) return fail(last_error());
  if (!CreateHardLinkW(l.c_str(), e.c_str(), nullptr)) return fail(last_error());
  return {};
}

Status remove_file(const fs::path& path) {
  const auto p = long_path(path);
  if (p.empty()) return fail(last_error());
  if (!DeleteFileW(p.c_str())) {
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return fail(os_error_text(static_cast<int>(e)));
  }
  return {};
}

Status make_runnable(const fs::path& path) {
  // The name decides what runs on Windows; only the file must be there.
  if (!open_existing(path, 0)) return fail(last_error());
  return {};
}

Status sync_folder(const fs::path& folder) {
  // The file system journals a rename (and moves are written through), so there is
  // nothing to flush; the folder must still be there.
  if (!open_existing(folder.empty() ? fs::path(L".") : folder, 0)) return fail(last_error());
  return {};
}

}  // namespace jorv::platform
