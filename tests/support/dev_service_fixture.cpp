#include "dev_service_fixture.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace jorv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Hang guards only; the service is normally up within milliseconds.
constexpr auto kStartLimit = 60s;
constexpr auto kStopLimit = 20s;

fs::path make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/dev-service-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  return templ;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

fs::path dev_service_binary() { return JORV_DEV_SERVICE_BINARY; }
fs::path release_tool_binary() { return JORV_RELEASE_TOOL_BINARY; }
fs::path sample_release_dir(const std::string& version) { return fs::path(JORV_SAMPLE_RELEASE_DIR) / version; }
fs::path dev_release_key_file() { return fs::path(JORV_DEV_KEYS_DIR) / "release-dev.key.pem"; }

std::string dev_release_public_key() {
  std::string key = read_text(fs::path(JORV_DEV_KEYS_DIR) / "release-dev.pub.b64");
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) key.pop_back();
  return key;
}

DevService::DevService(DevServiceOptions options) : dir_(make_temp_dir()) {
  const fs::path ready = dir_ / "ready";
  const fs::path log = dir_ / "stderr.log";
  std::vector<std::string> args = {
      dev_service_binary().string(), "--port", "0", "--tls-dir", tls_dir().string(), "--ready-file", ready.string()};
  for (const auto& r : options.releases) args.insert(args.end(), {"--release", r.string()});
  if (!options.update_dir.empty()) args.insert(args.end(), {"--update-dir", options.update_dir.string()});
  if (!options.state_dir.empty()) args.insert(args.end(), {"--state-dir", options.state_dir.string()});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start the dev-service");
  if (pid_ == 0) {
    // The service ends with the test process, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) dup2(fd, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!fs::exists(ready)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      const std::string why = read_text(log);
      fs::remove_all(dir_);
      throw std::runtime_error("dev-service exited at start: " + why);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("dev-service did not become ready");
    }
    std::this_thread::sleep_for(10ms);
  }
  port_ = std::stoi(read_text(ready));
}

DevService::~DevService() { stop(); }

void DevService::stop() noexcept {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
  }
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
  dir_.clear();
}

std::string DevService::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

fs::path DevService::ca_file() const { return tls_dir() / "ca.pem"; }

nlohmann::json DevService::control(const std::string& path, const nlohmann::json& body) {
  httplib::SSLClient client("127.0.0.1", port_);
  client.set_ca_cert_path(ca_file().c_str());
  client.enable_server_certificate_verification(true);
  client.set_read_timeout(60, 0);
  const auto res = client.Post(path.c_str(), body.dump(), "application/json");
  if (!res)
    throw std::runtime_error("dev-service control call " + path + " failed: " + httplib::to_string(res.error()));
  if (res->status < 200 || res->status > 299) {
    throw std::runtime_error("dev-service control call " + path + " answered " + std::to_string(res->status) + ": " +
                             res->body);
  }
  return nlohmann::json::parse(res->body);
}

void DevService::set_release(const fs::path& dir) { control("/dev/release", {{"dir", fs::absolute(dir).string()}}); }

nlohmann::json DevService::requests() { return control("/dev/requests")["requests"]; }

BuildConfig DevService::client_config() const {
  return {.website_origin = origin(),
          .release_key = "",
          .update_pubkey = "",
          .extra_ca_file = ca_file().string(),
          .dev_build = true};
}

}  // namespace jorv::test
