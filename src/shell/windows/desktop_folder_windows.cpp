// The path resolver's Desktop lookup on Windows: the user's Desktop known folder.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "shell/call.hpp"
#include "shell/desktop_folder.hpp"

namespace jorv::shell {

Result<std::filesystem::path> desktop_folder() {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, &path);
  std::filesystem::path out;
  if (SUCCEEDED(hr) && path != nullptr && *path != L'\0') out = path;
  CoTaskMemFree(path);
  if (out.empty()) return fail(unknown_path_error());
  return out;
}

}  // namespace jorv::shell
