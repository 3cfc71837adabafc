// release-tool: signs Lumenframe releases for development and tests.
//   release-tool make --key KEY.pem --version V [--publisher signed|unsigned] DIR
//   release-tool sign --key KEY.pem PAYLOAD_FILE
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <nlohmann/json.hpp>

#include "common/encoding.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: release-tool make --key KEY.pem --version V [--publisher signed|unsigned] DIR\n"
    "       release-tool sign --key KEY.pem PAYLOAD_FILE\n";

// The release files a manifest may list, in this order; any file missing from DIR is left out
// instead of failing.
constexpr std::array<const char*, 4> kReleaseFiles = {"lumenframe.exe", "lumenframe-mcp.exe", "AI_MODELS.zip",
                                                      "THIRD_PARTY_NOTICES.txt"};

// Thrown for expected failures; main turns it into a message and exit code 1.
struct Failure {
  std::string message;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read " + path.string()};
  // Reads the whole file into a string; it serves both the PEM key and the payload given to sign.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Streams the file in 256 KiB blocks so large archives are not loaded whole, and returns lowercase
// hex, 64 characters for SHA-256.
std::string sha256_file_hex(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read " + path.string()};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw Failure{"SHA-256 failed"};
  std::vector<char> block(256 * 1024);
  // The last read sets failbit with a partial count, so gcount is hashed before the loop ends;
  // only badbit afterwards counts as a read error.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw Failure{"cannot read " + path.string()};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &n) != 1) throw Failure{"SHA-256 failed"};
  return jorv::encoding::hex_lower(std::string_view(reinterpret_cast<const char*>(digest), n));
}

// "nrel1." + payload part, signed with ECDSA P-256 over SHA-256, DER, unpadded Base64url.
std::string envelope_of(const std::string& payload, const fs::path& key_file) {
  const std::string pem = read_file(key_file);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  // The PEM may hold any private key type, but only an EC key is accepted for signing.
  if (!key || !EVP_PKEY_is_a(key.get(), "EC")) throw Failure{"not an EC private key: " + key_file.string()};

  // The signed text is the prefix plus the Base64url payload, so a verifier checks exactly the
  // text before the last dot.
  const std::string message = "nrel1." + jorv::encoding::base64url_encode(payload);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The first EVP_DigestSign call, with a null buffer, only reports the largest possible signature
  // length; the second call signs into a buffer of that size.
  std::size_t length = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    throw Failure{"signing failed"};
  }
  std::string der(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw Failure{"signing failed"};
  }
  // A DER signature can be shorter than the reported maximum, so the string is cut to the length
  // actually written.
  der.resize(length);
  return message + "." + jorv::encoding::base64url_encode(der);
}

// Builds the manifest as ordered_json so keys keep their insertion order and the signed text is
// the same for the same inputs; publisher appears only when given.
int make(const fs::path& key, const std::string& version, const std::optional<std::string>& publisher,
         const fs::path& dir) {
  nlohmann::ordered_json payload = {
      {"schemaVersion", 1}, {"product", "lumenframe"}, {"version", version}, {"platform", "windows-x86_64"}};
  if (publisher) payload["publisher"] = *publisher;
  payload["files"] = nlohmann::ordered_json::array();
  for (const char* name : kReleaseFiles) {
    const fs::path file = dir / name;
    if (!fs::is_regular_file(file)) continue;
    // Each present file is listed with its byte size and its SHA-256 hex digest.
    payload["files"].push_back({{"name", name}, {"bytes", fs::file_size(file)}, {"sha256", sha256_file_hex(file)}});
  }
  // dump() without an indent gives compact JSON, and that exact text is what gets signed.
  const std::string envelope = envelope_of(payload.dump(), key);
  std::ofstream out(dir / "envelope.txt", std::ios::binary | std::ios::trunc);
  out << envelope;
  // flush reports a failed write while the stream is still open, and that failure becomes a
  // Failure.
  if (!out.flush()) throw Failure{"cannot write " + (dir / "envelope.txt").string()};
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  std::optional<fs::path> key;
  std::optional<std::string> version, publisher;
  std::vector<std::string> positional;
  // Parsing starts after the subcommand. A flag with no value is kept as a positional, so "make
  // --key k.pem DIR --version" leaves two positionals and no version, and it ends in usage.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--key" && has_value) {
      key = args[++i];
    } else if (args[i] == "--version" && has_value) {
      version = args[++i];
    } else if (args[i] == "--publisher" && has_value) {
      publisher = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  try {
    // An unknown publisher value or an extra argument falls through to the usage message with exit
    // 2, not exit 1.
    if (args[0] == "make" && key && version && positional.size() == 1 &&
        (!publisher || *publisher == "signed" || *publisher == "unsigned")) {
      return make(*key, *version, publisher, positional[0]);
    }
    // sign takes no --version or --publisher; the envelope goes to stdout with no trailing
    // newline.
    if (args[0] == "sign" && key && !version && !publisher && positional.size() == 1) {
      std::cout << envelope_of(read_file(positional[0]), *key) << std::flush;
      return 0;
    }
  } catch (const Failure& f) {
    std::cerr << "release-tool: " << f.message << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "release-tool: " << e.what() << "\n";
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}
