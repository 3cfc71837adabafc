#pragma once
// A bare HTTPS endpoint on loopback that keeps each request exactly as it arrived (header
// lines in their order, which the development service's HTTP library does not keep) and
// answers every one with the same reply. It uses the development service's TLS files, so
// a client configured for that service trusts it too.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jorv::test {

class RawTlsServer {
 public:
  // reply is sent as given after each request ("HTTP/1.1 200 OK\r\n..."); the connection
  // is then closed. Throws std::runtime_error when it cannot listen.
  RawTlsServer(const std::filesystem::path& tls_dir, std::string reply);
  ~RawTlsServer();
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;

  std::string origin() const;  // "https://127.0.0.1:<port>"
  // The requests received so far, each its head (up to the blank line) and body.
  std::vector<std::string> requests();

 private:
  void serve();

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  void* ssl_ctx_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace jorv::test
