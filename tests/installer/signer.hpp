#pragma once
// Signs test envelopes with the development release key and installs a build
// configuration that trusts it.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace jorv::testing {

std::string slurp(const std::string& path);
std::string dev_release_key_pem();

// Installs a BuildConfig whose release key is the development key's public half.
void install_dev_release_key();

// A DER ECDSA signature over SHA-256(message) by the PEM private key.
std::string der_sign(std::string_view message, const std::string& private_pem = dev_release_key_pem());

// "nrel1.<payload>.<signature>" over the exact payload bytes.
std::string sign_payload(std::string_view payload_json, const std::string& private_pem = dev_release_key_pem());

struct TestFile {
  std::string name;
  std::string content;
};

// A valid payload listing files with their real sizes and digests.
nlohmann::ordered_json release_payload(std::string_view version, const std::vector<TestFile>& files);

// The signed envelope of release_payload(version, files).
std::string release_envelope(std::string_view version, const std::vector<TestFile>& files);

// The standard release files of the tests, small and distinct per version.
std::vector<TestFile> sample_files(std::string_view version, bool with_models = true);

#ifndef _WIN32
// A fresh key on the named curve ("P-256", "P-384"); OpenSSL builds only.
struct GeneratedKey {
  std::string private_pem;
  std::string spki_der;
};
GeneratedKey generate_key(const char* curve);
#endif

}  // namespace jorv::testing
