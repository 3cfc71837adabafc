// mcp-settings.json as the hub and the launcher read it, from a real file under a private
// LOCALAPPDATA, every stored folder checked on the real file system.
//
// Properties: accepted settings, written as the hub writes them, read back unchanged; a
// load that succeeds gives 1 to 8 folders, each an existing folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "mcp_settings/settings.hpp"
#include "support/scratch_dir.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

const std::filesystem::path& settings_file() {
  static const std::filesystem::path file = [] {
    const auto& local = jorv::fuzz::scratch_dir();
    setenv("LOCALAPPDATA", local.c_str(), 1);
    std::filesystem::create_directories(local / "Corvilane" / "shared");
    return local / "Corvilane" / "mcp-settings.json";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = jorv::mcp_settings::parse_settings(text);
  if (settings) {
    const auto again = jorv::mcp_settings::parse_settings(jorv::mcp_settings::serialize_settings(*settings));
    if (!again || again->allowed_roots != settings->allowed_roots) finding("written settings read back as others");
  }
  jorv::fuzz::write_file(settings_file(), data, size);
  const auto loaded = jorv::mcp_settings::load_mcp_settings();
  if (loaded) {
    if (!settings) finding("the load accepted settings the reader refuses");
    if (loaded->empty() || loaded->size() > jorv::mcp_settings::kMaxRoots) finding("a load gave a wrong folder count");
    for (const auto& folder : *loaded)
      if (!std::filesystem::is_directory(folder)) finding("a load gave something that is not a folder");
  }
  return 0;
}
