#pragma once
// The build's compiled-in constants, gathered in one object. Each program's entry
// installs the compiled values; tests install their own. Nothing reads them from the
// environment.
#include <string>

namespace jorv {

struct BuildConfig {
  std::string website_origin;  // https origin, no trailing slash
  std::string release_key;     // 124 characters of padded standard Base64 (DER SubjectPublicKeyInfo)
  std::string update_pubkey;   // 152 characters of Base64 of the Minisign public-key file
  std::string extra_ca_file;   // development builds only; empty otherwise
  bool dev_build = false;
};

// The values this build was configured with.
const BuildConfig& compiled_build_config();

// The configuration in force: empty until install_build_config is called, which every
// program's entry does first with compiled_build_config() (in jorv_build_constants).
const BuildConfig& build_config();

// Replaces the configuration in force. Call before any other thread reads it.
void install_build_config(BuildConfig config);

}  // namespace jorv
