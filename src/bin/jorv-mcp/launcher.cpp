/*
 * Command-line launcher for the MCP companion. run_launcher checks the single argument, then
 * resolve_mcp_companion reads the installed record, checks the version folder against the app
 * storage root and verifies the version with the release key. It then loads the allowed folders,
 * packs them into one environment value with allowed_roots_value, and runs the verified companion
 * on the inherited streams, waiting for it. Each of the launcher's own failures writes one
 * sentence to standard error and exits 1, or 2 for wrong usage; otherwise the companion's exit
 * code is returned.
 */
#include "bin/jorv-mcp/launcher.hpp"

#include <cstdio>
#include <string_view>

#include "installer/app_storage.hpp"
#include "installer/release.hpp"
#include "installer/verify_installed.hpp"
#include "mcp_settings/settings.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace jorv::launcher {
namespace fs = std::filesystem;
namespace {

// The sentence and its line feed are written in one call and flushed; returning the code lets
// callers write "return report(...)".
int report(std::string_view sentence, int code) {
  std::string line(sentence);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return code;
}

}  // namespace

Result<fs::path> resolve_mcp_companion() {
  const auto app_dir = installer::app_storage_root();
  if (!app_dir) return std::unexpected(app_dir.error());
  const auto installed = installer::read_installed(*app_dir);
  if (!installed) return std::unexpected(installed.error());
  // The record was read but holds no installed version.
  if (!*installed) return fail("Install Lumenframe in JORV Hub first.");
  const std::string& version = (*installed)->current;

  const fs::path version_dir = *app_dir / "versions" / version;
  // Only the check matters here; the resolved folder is not used afterwards.
  if (const auto inside = installer::resolve_app_dir(*app_dir, version_dir); !inside)
    return std::unexpected(inside.error());
  const auto key = installer::release_key();
  if (!key) return std::unexpected(key.error());
  const auto verified = installer::verify_installed(*app_dir, version, *key);
  if (!verified) return std::unexpected(verified.error());

  // Exactly the file that was verified: the joined path could lead elsewhere by now.
  fs::path companion = verified->folder / installer::kMcpCompanion;
  if (!platform::is_plain_file(companion)) return fail("The installed Lumenframe MCP companion is missing.");
  return companion;
}

// Example: roots C:\a and C:\b;c give C:\a;"C:\b;c". An empty list gives an empty value, and any
// root containing a double quote gives nullopt.
std::optional<std::string> allowed_roots_value(const std::vector<fs::path>& roots) {
  std::string value;
  for (const auto& root : roots) {
    const std::string text = mcp_settings::path_text(root);
    if (text.find('"') != std::string::npos) return std::nullopt;
    if (!value.empty()) value += ';';
    if (text.find(';') != std::string::npos)
      value += '"' + text + '"';
    else
      value += text;
  }
  return value;
}

int run_launcher(int argc, char** argv) {
  // Exactly one argument, compared byte for byte; anything else exits with code 2.
  if (argc != 2 || std::string_view(argv[1]) != "lumenframe") return report("Usage: jorv-mcp lumenframe", 2);

  const auto companion = resolve_mcp_companion();
  if (!companion) return report(companion.error(), 1);
  const auto roots = mcp_settings::load_mcp_settings();
  if (!roots) return report(roots.error(), 1);
  const auto value = allowed_roots_value(*roots);
  if (!value) return report("MCP folder paths could not be configured.", 1);

  platform::SpawnOptions options;
  options.program = *companion;
  // The companion runs from its own verified folder.
  options.working_dir = companion->parent_path();
  options.environment = platform::environment_with(kAllowedRootsVariable, *value);
  options.stdio = platform::ChildStdio::kInherit;
  // The agent host reads the end of the companion's output when the companion closes it,
  // not only when the launcher ends too; standard error stays for the launcher's sentence.
  options.release_own_input_output = true;
  const auto code = platform::spawn_and_wait(options);
  if (!code) return report("Lumenframe MCP could not start. Repair it in JORV Hub.", 1);
  // The companion's exit code becomes the launcher's.
  return *code;
}

}  // namespace jorv::launcher
