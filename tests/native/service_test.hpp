#pragma once
// A dev-service on a free loopback port with the hub's configuration pointing at it,
// and both device entries cleared before each test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/build_config.hpp"
#include "native/device_records.hpp"
#include "support/dev_service_fixture.hpp"

namespace jorv::native {

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::DevServiceOptions options;
    options.releases = {test::sample_release_dir("1.1.0")};
    service_ = std::make_unique<test::DevService>(options);
    install_build_config(service_->client_config());
    clear_entries();
  }

  void TearDown() override { clear_entries(); }

  static void clear_entries() {
    for (const auto account : {kPendingAccount, kActiveAccount}) {
      if (auto entry = open_credential(account)) (void)(*entry)->remove();
    }
  }

  // Queues one fault reply for the next request to path.
  void fault_reply(const std::string& path, int status, const std::string& body,
                   const std::string& content_type = "application/json") {
    service_->control("/dev/fault", {{"path", path},
                                     {"reply", {{"status", status}, {"body", body}, {"content_type", content_type}}}});
  }

  // Requests the service received for path.
  nlohmann::json requests_to(const std::string& path) {
    nlohmann::json out = nlohmann::json::array();
    for (auto& r : service_->requests()) {
      if (r["path"] == path) out.push_back(r);
    }
    return out;
  }

  std::unique_ptr<test::DevService> service_;
};

}  // namespace jorv::native
