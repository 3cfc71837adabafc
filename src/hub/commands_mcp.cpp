/*
 * Registers two commands for the MCP client settings: one returns the client configuration, the
 * other saves the root folders read from the call's "roots" list.
 */
#include "hub/command_table.hpp"
#include "mcp_settings/client_configuration.hpp"
#include "mcp_settings/settings.hpp"

namespace jorv::hub {

void add_mcp_commands(CommandTable& table) {
  table.add("mcp_configuration", "MCP setup stopped unexpectedly.",
            [] { return mcp_settings::mcp_client_configuration(); });
  table.add(
      "mcp_set_roots", "MCP folder update stopped unexpectedly.",
      [](std::vector<std::string> roots) { return mcp_settings::save_mcp_roots(roots); }, string_list_arg("roots"));
}

}  // namespace jorv::hub
