#pragma once
// jorv-mcp: checks the installed Lumenframe, reads the allowed folders and runs the MCP
// companion on the launcher's own standard streams, letting go of its input and output
// once the companion has started.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace jorv::launcher {

inline constexpr const char* kAllowedRootsVariable = "LUMENFRAME_ALLOWED_ROOTS";

// The verified current version's lumenframe-mcp.exe, in the folder as it was verified.
[[nodiscard]] Result<std::filesystem::path> resolve_mcp_companion();

// The folders joined with ";", a folder containing ";" in double quotes. nullopt when a
// folder contains a double quote, which the companion could not read back.
std::optional<std::string> allowed_roots_value(const std::vector<std::filesystem::path>& roots);

// The whole program: the process's exit code. Writes only to standard error.
int run_launcher(int argc, char** argv);

}  // namespace jorv::launcher
