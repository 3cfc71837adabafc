#include "tls_files.hpp"

#include <unistd.h>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace devservice {
namespace {

namespace fs = std::filesystem;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Two years of 365 days: 63,072,000 seconds past the moment of signing.
constexpr long kValiditySeconds = 2L * 365 * 24 * 3600;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TLS setup failed: ") + what);
}

// A null key from generation throws instead of being handed on.
PKey make_p256_key() {
  PKey key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

// Filling the context with the issuer lets "keyid:always" copy the issuer's subject key
// identifier; for the CA, issuer and cert are the same certificate.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "certificate extension");
  // The extension is freed whether or not adding it worked, and only then is the result checked,
  // so a failure does not leak it.
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  check(added, "certificate extension");
}

// With no issuer, builds a self-signed CA signed by its own key; otherwise builds a leaf
// certificate signed by issuer_key.
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new(), X509_free);
  check(cert != nullptr, "certificate");
  // Version value 2 is X.509 v3, which the extensions added below require.
  check(X509_set_version(cert.get(), 2) == 1, "certificate version");

  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
  // Clearing the top bit keeps the 16-byte serial positive once encoded as an ASN.1 integer.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr, "serial number");
  BN_free(bn);

  // Back-dated a little so a clock that lags the host's still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Expiry counts from now, while the start is an hour in the past, so the usable span is two
  // years plus that hour.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");

  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("JORV development"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A self-signed certificate names itself as issuer, so its issuer name equals its own subject.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");

  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // The CA may sign certificates and revocation lists; the leaf is barred from acting as a CA and
  // is limited to server authentication.
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

std::string pem_of(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
  char* data = nullptr;
  // The pointer refers to memory owned by the BIO, so the text is copied into a string before the
  // BIO is freed.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string pem_of(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher and no passphrase are given, so the private key is written unencrypted; its
  // protection comes from the file mode set when it is written.
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// Written under a temporary name and renamed, so a service starting beside us never
// reads half a file.
void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
  // The process id in the temporary name keeps parallel starts from writing the same temporary
  // file.
  const fs::path tmp = path.string() + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    check(static_cast<bool>(out.flush()), "writing a TLS file");
  }
  // Permissions are set before the rename, so the final file never appears with the default mode;
  // these calls throw on error, unlike in the service's state saving.
  fs::permissions(tmp, perms);
  fs::rename(tmp, path);
}

}  // namespace

TlsFiles ensure_tls_files(const fs::path& dir) {
  TlsFiles files{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  // All three files must exist; if any one is missing, the whole chain, keys included, is created
  // afresh.
  if (fs::exists(files.ca_cert) && fs::exists(files.server_cert) && fs::exists(files.server_key)) return files;

  fs::create_directories(dir);
  PKey ca_key = make_p256_key();
  Cert ca = make_cert(ca_key.get(), "JORV development CA", nullptr, nullptr);
  PKey server_key = make_p256_key();
  Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get());

  // The certificates are readable by everyone; the server key is readable only by its owner.
  const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  write_file(files.server_key, pem_of(server_key.get()), fs::perms::owner_read | fs::perms::owner_write);
  write_file(files.server_cert, pem_of(server.get()), readable);
  // The CA goes last: its presence is what others wait for.
  write_file(files.ca_cert, pem_of(ca.get()), readable);
  return files;
}

}  // namespace devservice
