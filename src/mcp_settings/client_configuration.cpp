/*
 * Builds what an outside MCP client needs to start the launcher: the launcher's path beside the
 * running hub executable, the single argument, and the allowed folders as UTF-8 text.
 */
#include "mcp_settings/client_configuration.hpp"

#include "mcp_settings/settings.hpp"
#include "platform/fs.hpp"

namespace jorv::mcp_settings {

Result<McpClientConfiguration> mcp_client_configuration() {
  const auto exe = platform::hub_executable();
  if (!exe) return fail("Hub executable path is unavailable.");
  // Without a parent path there is no folder in which to place the launcher's path.
  if (!exe->has_parent_path()) return fail("Hub executable path is invalid.");

  McpClientConfiguration configuration;
  configuration.command = path_text(exe->parent_path() / kLauncherFileName);
  configuration.args = {"lumenframe"};
  if (const auto roots = load_mcp_settings()) {
    for (const auto& root : *roots) configuration.allowed_roots.push_back(path_text(root));
  }
  return configuration;
}

void to_json(nlohmann::json& out, const McpClientConfiguration& configuration) {
  out = nlohmann::json{
      {"command", configuration.command},
      {"args", configuration.args},
      {"allowed_roots", configuration.allowed_roots},
  };
}

}  // namespace jorv::mcp_settings
