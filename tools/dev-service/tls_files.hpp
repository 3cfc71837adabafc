#pragma once
// The service's TLS material: a development CA and a server certificate it signed.
#include <filesystem>
#include <string>

namespace devservice {

struct TlsFiles {
  std::filesystem::path ca_cert;      // ca.pem
  std::filesystem::path server_cert;  // server.pem
  std::filesystem::path server_key;   // server.key
};

// Uses the files in dir when all three exist; otherwise creates a new CA and a server
// certificate for 127.0.0.1 and localhost. Throws std::runtime_error on failure.
TlsFiles ensure_tls_files(const std::filesystem::path& dir);

}  // namespace devservice
