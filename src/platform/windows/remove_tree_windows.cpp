// remove_tree on Win32: every entry is opened relative to its open parent folder and as
// itself (a link or junction is never followed), so no rename of a folder into a link
// half-way can lead the deletion into another folder. What the folder's listing says of an
// entry and what the opened entry says of itself must agree on whether it is a link: where
// they differ, the entry changed in between, or the system followed a link it was asked
// not to follow (Wine does), and nothing is deleted through it.
#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/windows/win.hpp"

namespace jorv::platform {
namespace {

using win::UniqueHandle;

constexpr ACCESS_MASK kAccess =
    DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The entry name inside the open folder, opened as itself.
UniqueHandle open_below(HANDLE folder, const std::wstring& name) {
  UNICODE_STRING text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                      static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<wchar_t*>(name.c_str())};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  const NTSTATUS status =
      NtCreateFile(&h, kAccess, &attributes, &io, nullptr, 0, kShareAll, FILE_OPEN,
                   FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) return nullptr;
  return UniqueHandle(h);
}

struct Entry {
  std::wstring name;
  bool listed_as_link = false;
};

// A reparse point in a listing, whose tag (if the system gives it) is in EaSize.
bool listed_link(DWORD attributes, DWORD tag) { return win::is_link({attributes, tag}); }

// The entries of the open folder, read in full before anything in it is deleted.
bool entries_in(HANDLE folder, std::vector<Entry>& entries) {
  std::vector<unsigned char> buf(64 * 1024);
  for (auto info_class = FileFullDirectoryRestartInfo;; info_class = FileFullDirectoryInfo) {
    if (!GetFileInformationByHandleEx(folder, info_class, buf.data(), static_cast<DWORD>(buf.size())))
      return GetLastError() == ERROR_NO_MORE_FILES;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buf.data() + at);
      std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..")
        entries.push_back(
            {std::move(name), listed_link(entry->FileAttributes,
                                          (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? entry->EaSize : 0)});
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

// Marks the open entry for deletion: at once where the system deletes with POSIX
// semantics, else when its last handle closes (read-only files included).
bool delete_open(HANDLE h, const FILE_ATTRIBUTE_TAG_INFO& tag) {
  FILE_DISPOSITION_INFO_EX now{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                               FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  if (SetFileInformationByHandle(h, FileDispositionInfoEx, &now, sizeof now)) return true;
  if (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (tag.FileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return false;
  }
  FILE_DISPOSITION_INFO later{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &later, sizeof later);
}

// Empties the open folder, then deletes it; a link inside goes as a link.
bool remove_open_folder(HANDLE folder) {
  std::vector<Entry> entries;
  if (!entries_in(folder, entries)) return false;
  for (const auto& entry : entries) {
    const auto h = open_below(folder, entry.name);
    if (!h) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) return false;
    if (win::is_link(tag) != entry.listed_as_link) return false;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !win::is_link(tag)) {
      if (!remove_open_folder(h.get())) return false;
    } else if (!delete_open(h.get(), tag)) {
      return false;
    }
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) && delete_open(folder, tag);
}

}  // namespace

bool remove_tree(const std::filesystem::path& path) {
  const auto p = win::long_path(path);
  if (p.empty()) return false;
  WIN32_FIND_DATAW listed{};
  const HANDLE find = FindFirstFileExW(p.c_str(), FindExInfoBasic, &listed, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  const auto folder = win::owned(CreateFileW(p.c_str(), kAccess, kShareAll, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof tag)) return false;
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || win::is_link(tag)) return false;
  const DWORD listed_tag = (listed.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? listed.dwReserved0 : 0;
  if (listed_link(listed.dwFileAttributes, listed_tag)) return false;
  return remove_open_folder(folder.get());
}

}  // namespace jorv::platform
