/*
 * Registers the two installer commands in the command table: one reports the release available for
 * install as JSON, the other installs it against the shell's app handle.
 */
#include <memory>

#include <nlohmann/json.hpp>

#include "hub/command_table.hpp"
#include "installer/available_release.hpp"
#include "installer/install.hpp"
#include "installer/release.hpp"

namespace jorv::hub {

void add_installer_commands(CommandTable& table) {
  table.add("lumenframe_available_release", "Release check stopped unexpectedly.",
            []() -> Result<nlohmann::ordered_json> {
              const auto release = installer::available_release();
              // A failed check passes its own error on unchanged as the command's result.
              if (!release) return std::unexpected(release.error());
              return installer::release_to_json(*release);
            });
  table.add(
      "lumenframe_install", "Install stopped unexpectedly.",
      [](std::shared_ptr<shell::AppHandle> app) { return installer::install_release(*app); }, app_arg());
}

}  // namespace jorv::hub
