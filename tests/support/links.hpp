#pragma once
// Symbolic links for tests, on this host and under Wine. Wine's CreateSymbolicLinkW
// reports success and makes nothing, and Wine has no junctions; what Wine shows as a link
// is a symbolic link of the host's file system, so there the host's ln makes it.
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process_eventually.hpp"

namespace jorv::testing {

#ifdef _WIN32
using WineToUnix = char*(CDECL*)(LPCWSTR);
// Wine's mapping of a Windows path to the host's; nullptr on Windows itself.
inline WineToUnix wine_unix_name() {
  return reinterpret_cast<WineToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Runs a program of the host (by its host path) with the given arguments and then the
// host's names of the given paths, through Wine's start.exe and without any of our
// handles. Started straight from here, Wine closes a handle value of this process that it
// never set (in Wine 8, any handle of ours, the registry's included); start.exe takes
// that harm instead. start.exe's /wait cannot wait for a host program, so this returns
// once it has started, perhaps before it has done anything: callers wait for its effect.
// False when it could not run.
inline bool start_host(const wchar_t* program, const std::vector<std::wstring>& args,
                       const std::vector<std::filesystem::path>& paths) {
  const auto to_unix = wine_unix_name();
  if (!to_unix) return false;
  std::wstring line = L"start.exe /wait /unix \"" + std::wstring(program) + L"\"";
  for (const auto& a : args) line += L" " + a;
  for (const auto& p : paths) {
    char* name = to_unix(p.c_str());
    if (!name) return false;
    const int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), n);
    HeapFree(GetProcessHeap(), 0, name);
    line += L" \"" + wide + L"\"";
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"C:\\windows\\system32\\start.exe", line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &si, &pi))
    return false;
  const bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ended;
}

// The name exists in any form, a link included (even one that leads nowhere).
inline bool name_present(const std::filesystem::path& p) {
  WIN32_FIND_DATAW data;
  const HANDLE h = FindFirstFileW(p.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}
#endif

// A link at link standing in for target (which need not exist); false if none can be made.
inline bool make_link(const std::filesystem::path& link, const std::filesystem::path& target, bool is_folder) {
#ifdef _WIN32
  const DWORD flags = (is_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && name_present(link)) return true;
  // Wine shows no trace of a host link that leads nowhere.
  std::error_code ec;
  if (!std::filesystem::exists(target, ec)) return false;
  return start_host(L"/bin/ln", {L"-s"}, {target, link}) && eventually([&] { return name_present(link); });
#else
  std::error_code ec;
  if (is_folder)
    std::filesystem::create_directory_symlink(target, link, ec);
  else
    std::filesystem::create_symlink(target, link, ec);
  return !ec;
#endif
}

// Deletes the link itself, never what it leads to: Wine deletes through a host link, and
// its remove_all never ends on a folder that holds one whose target is gone, so there the
// host's rm deletes it, and this returns once it has (while the target is still there,
// since Wine shows no trace of a link that leads nowhere).
inline void remove_link(const std::filesystem::path& link) {
#ifdef _WIN32
  if (wine_unix_name()) {
    if (start_host(L"/bin/rm", {L"-f"}, {link})) eventually([&] { return !name_present(link); });
    return;
  }
#endif
  std::error_code ec;
  std::filesystem::remove(link, ec);
}

}  // namespace jorv::testing
