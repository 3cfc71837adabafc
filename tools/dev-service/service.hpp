#pragma once
// The account service, the update feed and the control endpoints, with their state.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "release_folder.hpp"
#include "reply.hpp"

namespace devservice {

struct Options {
  std::optional<std::filesystem::path> release_dir;  // the offered release
  std::optional<std::filesystem::path> update_dir;
  std::optional<std::filesystem::path> state_dir;
};

class Service {
 public:
  explicit Service(Options options);

  // Registers every endpoint. origin is "https://127.0.0.1:<port>".
  void attach(httplib::Server& server, std::string origin);

  // Ends pending delays early so the server can stop.
  void shut_down();

 private:
  struct Pairing {
    std::string secret;
    std::string code;
    std::string label;
    std::string public_key;
    std::uint64_t expires_at = 0;
    std::string device_token;  // set once approved
  };
  struct Device {
    std::string id;
    std::string label;
    std::string public_key;
  };
  struct Refusal {
    int status;
    std::string error;
  };

  using Handler = std::function<Reply(const httplib::Request&, const Fault&)>;
  void route(httplib::Server& server, const char* method, const std::string& pattern, Handler handler);
  Fault take_fault(const std::string& path);
  void record(const httplib::Request& req);
  bool sleep_ms(int ms);

  // The one check of a signed request: token, timestamp, nonce, body hash and signature.
  std::expected<Device, Refusal> authenticate(const httplib::Request& req);
  // The offered release folder as it is on disk now. Callers do not hold mutex_.
  std::optional<OfferedRelease> offered_release();

  Reply start(const httplib::Request& req);
  Reply poll(const httplib::Request& req);
  Reply catalog(const httplib::Request& req);
  Reply release(const httplib::Request& req);
  Reply download(const httplib::Request& req, bool ignore_range);
  Reply disconnect(const httplib::Request& req);
  Reply pair_page(const httplib::Request& req);
  Reply pair_approve(const httplib::Request& req);
  Reply update_feed(const httplib::Request& req);
  Reply avatar(const httplib::Request& req);
  Reply control_approve(const httplib::Request& req);
  Reply control_account(const httplib::Request& req);
  Reply control_fault(const httplib::Request& req);
  Reply control_reset(const httplib::Request& req);
  Reply control_requests(const httplib::Request& req);
  Reply control_release(const httplib::Request& req);

  // Callers hold mutex_.
  Pairing* find_pairing_by_code(const std::string& code);
  bool approve(Pairing& pairing);
  void save_state();
  void load_state();

  Options options_;
  std::string origin_;

  std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<Pairing> pairings_;
  std::map<std::string, Device> devices_;  // by device token
  std::set<std::string> gone_tokens_;      // tokens of devices that signed out
  std::map<std::string, std::uint64_t> nonces_;
  nlohmann::json account_;
  std::deque<Fault> faults_;
  nlohmann::json requests_ = nlohmann::json::array();
};

}  // namespace devservice
