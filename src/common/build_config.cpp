/*
 * Keeps the configuration in force in one function-local static, default-constructed until
 * install_build_config replaces it.
 */
#include "common/build_config.hpp"

namespace jorv {
namespace {
BuildConfig& installed() {
  static BuildConfig config;
  return config;
}
}  // namespace

const BuildConfig& build_config() { return installed(); }

void install_build_config(BuildConfig config) { installed() = std::move(config); }

}  // namespace jorv
