#include "shell/desktop_folder.hpp"

#include <glib.h>

#include "shell/call.hpp"

namespace jorv::shell {

Result<std::filesystem::path> desktop_folder() {
  // Read once per process and cached by GLib; reloading is not thread-safe.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (dir == nullptr || *dir == '\0') return fail(unknown_path_error());
  return std::filesystem::path(dir);
}

}  // namespace jorv::shell
