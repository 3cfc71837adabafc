#include "common/build_config.hpp"

#include <optional>

namespace jorv {
namespace {
std::optional<BuildConfig>& installed() {
  static std::optional<BuildConfig> config;
  return config;
}
}  // namespace

const BuildConfig& build_config() {
  auto& config = installed();
  return config ? *config : compiled_build_config();
}

void install_build_config(BuildConfig config) { installed() = std::move(config); }

}  // namespace jorv
