/*
 * Builds signed release envelopes for tests from the development key pair kept in the source tree.
 * install_dev_release_key makes the build configuration trust the public half, and sign_payload
 * and release_envelope sign with the private half by default. release_payload lists each TestFile
 * with its real size and lowercase hex SHA-256, and release_envelope signs that JSON exactly as
 * dumped, so an envelope matches only the files it was built from.
 */
#include "signer.hpp"

#include <fstream>

#include "common/build_config.hpp"
#include "common/encoding.hpp"
#include "crypto/sha256.hpp"

namespace jorv::testing {
namespace {

std::string dev_key_file(std::string_view name) {
  return std::string(JORV_SOURCE_DIR "/tools/dev-keys/") + std::string(name);
}

}  // namespace

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string dev_release_key_pem() { return slurp(dev_key_file("release-dev.key.pem")); }

void install_dev_release_key() {
  // Trailing CR and LF characters are stripped so the key text holds only the encoded key,
  // whichever line ending the file was saved with.
  std::string key = slurp(dev_key_file("release-dev.pub.b64"));
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  install_build_config({.website_origin = "https://127.0.0.1:1",
                        .release_key = key,
                        .update_pubkey = "",
                        .extra_ca_file = "",
                        .dev_build = true});
}

std::string sign_payload(std::string_view payload_json, const std::string& private_pem) {
  const std::string payload = encoding::base64url_encode(payload_json);
  // The signed message is "nrel1." plus the encoded payload, which is exactly the text before the
  // second dot of the result.
  return "nrel1." + payload + "." + encoding::base64url_encode(der_sign("nrel1." + payload, private_pem));
}

nlohmann::ordered_json release_payload(std::string_view version, const std::vector<TestFile>& files) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& f : files) {
    const auto digest = crypto::sha256(f.content);
    list.push_back({{"name", f.name},
                    {"bytes", f.content.size()},
                    {"sha256", encoding::hex_lower(std::span<const unsigned char>(digest))}});
  }
  // ordered_json keeps the keys in this order, so dump() gives the same bytes for the same version
  // and files.
  return {{"schemaVersion", 1},           {"product", "lumenframe"}, {"version", version},
          {"platform", "windows-x86_64"}, {"publisher", "signed"},   {"files", list}};
}

std::string release_envelope(std::string_view version, const std::vector<TestFile>& files) {
  return sign_payload(release_payload(version, files).dump());
}

std::vector<TestFile> sample_files(std::string_view version, bool with_models) {
  const std::string v(version);
  std::vector<TestFile> files = {{"lumenframe.exe", "app " + v}, {"lumenframe-mcp.exe", "companion " + v}};
  // The archive is 300000 'm' bytes followed by the version, so for "1.3.0" it is 300005 bytes.
  if (with_models) files.push_back({"AI_MODELS.zip", std::string(300000, 'm') + v});
  return files;
}

}  // namespace jorv::testing
