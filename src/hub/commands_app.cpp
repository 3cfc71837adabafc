/*
 * Registers the application-management commands: four take no page arguments, removal reads
 * deleteModels and the Desktop folder, and the shortcut command reads only the Desktop folder.
 */
#include <filesystem>

#include "app_management/launch.hpp"
#include "app_management/shortcut.hpp"
#include "app_management/uninstall.hpp"
#include "hub/command_table.hpp"

namespace jorv::hub {

void add_app_commands(CommandTable& table) {
  table.add("lumenframe_installed_version", "Install check stopped unexpectedly.",
            [] { return app_management::installed_version(); });
  table.add("lumenframe_previous_version", "Previous install check stopped unexpectedly.",
            [] { return app_management::previous_version(); });
  table.add("lumenframe_rollback", "Rollback stopped unexpectedly.", [] { return app_management::roll_back(); });
  table.add("lumenframe_launch", "Launch stopped unexpectedly.", [] { return app_management::launch_app(); });
  // deleteModels is read first; when it is missing or not a boolean the Desktop folder is never
  // looked up.
  table.add(
      "lumenframe_remove", "Removal stopped unexpectedly.",
      [](bool delete_models, std::filesystem::path desktop) {
        return app_management::remove_app(delete_models, desktop);
      },
      bool_arg("deleteModels"), desktop_arg());
  // Ends without a result are answered with the runtime's description, not a fixed sentence.
  table.add(
      "lumenframe_create_desktop_shortcut", AbnormalEnd::runtime_description(),
      [](std::filesystem::path desktop) { return app_management::create_desktop_shortcut(desktop); }, desktop_arg());
}

}  // namespace jorv::hub
