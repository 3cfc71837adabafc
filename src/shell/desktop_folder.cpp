#include "shell/desktop_folder.hpp"

#include <glib.h>

#include "shell/call.hpp"

namespace jorv::shell {

Result<std::filesystem::path> desktop_folder() {
  // GLib reads user-dirs.dirs afresh only on reload; the hub asks once per command.
  g_reload_user_special_dirs_cache();
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (dir == nullptr || *dir == '\0') return fail(unknown_path_error());
  return std::filesystem::path(dir);
}

}  // namespace jorv::shell
