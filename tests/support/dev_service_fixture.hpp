#pragma once
// The development service as a child process for tests: started on a free loopback
// port with its own TLS files, stopped when the object goes.
#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/build_config.hpp"

namespace jorv::test {

struct DevServiceOptions {
  std::vector<std::filesystem::path> releases;  // --release; the last one is offered
  std::filesystem::path update_dir;             // --update-dir when not empty
  std::filesystem::path state_dir;              // --state-dir when not empty
};

class DevService {
 public:
  // Throws std::runtime_error when the service does not come up.
  explicit DevService(DevServiceOptions options = {});
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  int port() const { return port_; }
  std::string origin() const;             // "https://127.0.0.1:<port>"
  std::filesystem::path ca_file() const;  // the CA that signed the service's certificate
  // A development configuration pointed at this service, without keys.
  BuildConfig client_config() const;
  std::filesystem::path tls_dir() const { return dir_ / "tls"; }

  // POSTs body to a control endpoint (/dev/...) and returns the JSON reply. Throws on a
  // transport failure or a status outside 200 to 299.
  nlohmann::json control(const std::string& path, const nlohmann::json& body = nlohmann::json::object());

  // Offers the release folder dir from now on.
  void set_release(const std::filesystem::path& dir);

  // Sent requests as the service recorded them ({"method","path","headers","body"}).
  nlohmann::json requests();

 private:
  void stop() noexcept;

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Built files the tests share.
std::filesystem::path dev_service_binary();
std::filesystem::path release_tool_binary();
std::filesystem::path sample_release_dir(const std::string& version);  // <build>/sample-release/<version>
std::filesystem::path dev_release_key_file();                          // tools/dev-keys/release-dev.key.pem
std::string dev_release_public_key();  // its public half, padded standard Base64 of the DER key

}  // namespace jorv::test
