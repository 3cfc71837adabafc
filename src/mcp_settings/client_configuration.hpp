#pragma once
// What an outside MCP client needs to start the launcher: its path, its argument and
// the folders now allowed.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace jorv::mcp_settings {

struct McpClientConfiguration {
  std::vector<std::string> allowed_roots;
  std::vector<std::string> args;
  std::string command;
};

// The launcher's file name beside the hub. Windows builds name it jorv-mcp.exe; this
// host builds it without the extension.
#ifdef _WIN32
inline constexpr const char* kLauncherFileName = "jorv-mcp.exe";
#else
inline constexpr const char* kLauncherFileName = "jorv-mcp";
#endif

// Built afresh on every call. Settings that cannot be loaded give an empty allowed_roots.
[[nodiscard]] Result<McpClientConfiguration> mcp_client_configuration();

// Written with the sorted json type, so the keys come out as allowed_roots, args, command.
void to_json(nlohmann::json& out, const McpClientConfiguration& configuration);

}  // namespace jorv::mcp_settings
