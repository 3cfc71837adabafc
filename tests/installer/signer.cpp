#include "signer.hpp"

#include <fstream>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "common/build_config.hpp"
#include "common/encoding.hpp"
#include "crypto/sha256.hpp"

namespace jorv::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

std::string dev_key_file(std::string_view name) {
  return std::string(JORV_SOURCE_DIR "/tools/dev-keys/") + std::string(name);
}

}  // namespace

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string dev_release_key_pem() { return slurp(dev_key_file("release-dev.key.pem")); }

void install_dev_release_key() {
  std::string key = slurp(dev_key_file("release-dev.pub.b64"));
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  install_build_config({.website_origin = "https://127.0.0.1:1", .release_key = key, .update_pubkey = "",
                        .extra_ca_file = "", .dev_build = true});
}

std::string der_sign(std::string_view message, const std::string& private_pem) {
  Bio bio(BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size())), &BIO_free);
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return {};
  std::size_t len = 0;
  const auto* msg = reinterpret_cast<const unsigned char*>(message.data());
  if (EVP_DigestSign(ctx.get(), nullptr, &len, msg, message.size()) != 1) return {};
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, msg, message.size()) != 1)
    return {};
  sig.resize(len);
  return sig;
}

std::string sign_payload(std::string_view payload_json, const std::string& private_pem) {
  const std::string payload = encoding::base64url_encode(payload_json);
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
  return {{"schemaVersion", 1}, {"product", "lumenframe"}, {"version", version},
          {"platform", "windows-x86_64"}, {"publisher", "signed"}, {"files", list}};
}

std::string release_envelope(std::string_view version, const std::vector<TestFile>& files) {
  return sign_payload(release_payload(version, files).dump());
}

std::vector<TestFile> sample_files(std::string_view version, bool with_models) {
  const std::string v(version);
  std::vector<TestFile> files = {{"lumenframe.exe", "app " + v}, {"lumenframe-mcp.exe", "companion " + v}};
  if (with_models) files.push_back({"AI_MODELS.zip", std::string(300000, 'm') + v});
  return files;
}

GeneratedKey generate_key(const char* curve) {
  Key key(EVP_EC_gen(curve), &EVP_PKEY_free);
  GeneratedKey out;
  if (!key) return out;
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  out.private_pem.assign(data, static_cast<std::size_t>(n));
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(key.get(), &der);
  if (len > 0) out.spki_der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

}  // namespace jorv::testing
