// The shared HTTPS client against the development service's update-feed files.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <iostream>
#include <set>
#include <thread>
#include <vector>
#include <filesystem>
#include <fstream>

#include "common/build_config.hpp"
#include "net/account_service.hpp"
#include "net/http_client.hpp"
#include "support/dev_service_fixture.hpp"

namespace jorv::net {
namespace {

constexpr std::size_t kAnySize = std::size_t{1} << 32;

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 3 * 1024 * 1024 + 17;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("jorv-net-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::string bytes(kFileBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    std::ofstream(dir_ / "big.bin", std::ios::binary) << bytes;
    content_ = bytes;
    test::DevServiceOptions options;
    options.update_dir = dir_;
    service_ = std::make_unique<test::DevService>(options);
    install_build_config(service_->client_config());
  }
  void TearDown() override {
    service_.reset();
    fs::remove_all(dir_);
  }

  Request get(const std::string& file) {
    Request r;
    r.method = "GET";
    r.url = service_->origin() + "/downloads/jorv-hub/stable/" + file;
    return r;
  }

  fs::path dir_;
  std::string content_;
  std::unique_ptr<test::DevService> service_;
};

TEST_F(HttpClientTest, BodyIsPulledInReadsNoLargerThanTheBuffer) {
  auto reply = send(get("big.bin"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)->status(), 200);
  EXPECT_EQ((*reply)->header("content-length"), std::to_string(kFileBytes));
  EXPECT_EQ((*reply)->header("CONTENT-LENGTH"), std::to_string(kFileBytes));
  EXPECT_FALSE((*reply)->header("X-Absent"));
  std::string body;
  std::array<char, 256 * 1024> buf;
  for (;;) {
    const auto n = (*reply)->read_some(buf);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    EXPECT_LE(*n, buf.size());
    body.append(buf.data(), *n);
  }
  EXPECT_EQ(body, content_);
  EXPECT_EQ((*reply)->read_some(buf), 0u) << "the end stays the end";

  // A refused reply is handed over too; its status decides.
  auto missing = send(get("missing.bin"));
  ASSERT_TRUE(missing);
  EXPECT_EQ((*missing)->status(), 404);
}

TEST_F(HttpClientTest, BodyCutShortIsAFailedRead) {
  service_->control("/dev/fault", {{"path", "/downloads/jorv-hub/stable/big.bin"}, {"truncate_after", 1000}});
  auto reply = send(get("big.bin"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_FALSE((*reply)->read_all(kAnySize));
}

TEST_F(HttpClientTest, RequestsThatCannotBeSent) {
  Request plain = get("big.bin");
  plain.url = "http://127.0.0.1:" + std::to_string(service_->port()) + "/downloads/jorv-hub/stable/big.bin";
  EXPECT_EQ(send(plain).error(), kCouldNotReach);

  const auto before = service_->requests().size();
  Request split = get("big.bin");
  split.headers = {{"X-Test", "a\r\nX-Injected: 1"}};
  EXPECT_EQ(send(split).error(), kCouldNotReach);
  split.headers = {{"X-Test\n", "a"}};
  EXPECT_EQ(send(split).error(), kCouldNotReach);
  EXPECT_EQ(service_->requests().size(), before) << "nothing was sent";

  // A certificate the client does not trust.
  install_build_config({service_->origin(), "", "", "", true});
  EXPECT_EQ(send(get("big.bin")).error(), kCouldNotReach);
}

TEST_F(HttpClientTest, OwnTimeLimitReplacesTheRequestLimit) {
  service_->control("/dev/fault", {{"path", "/downloads/jorv-hub/stable/big.bin"}, {"delay_ms", 5000}});
  Request r = get("big.bin");
  r.total_limit = std::chrono::seconds(1);
  EXPECT_EQ(send(r).error(), kCouldNotReach);
}

TEST_F(HttpClientTest, ConnectionsAreReusedAcrossThreadsUnderLoad) {
  constexpr int kThreads = 8;
  constexpr int kRequestsEach = 100;
  const auto before = service_->requests().size();
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRequestsEach; ++i) {
        // A refusal, read whole: its connection is free for the next request.
        const auto reply = unsigned_post("/api/native/poll", R"({"secret":"unknown"})");
        if (!reply && reply.error() == "Pairing not found.") ++answered;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered, kThreads * kRequestsEach);

  std::set<int> connections;
  const auto requests = service_->requests();
  for (std::size_t i = before; i < requests.size(); ++i) connections.insert(requests[i]["client_port"].get<int>());
  std::cout << "[ measured ] " << kThreads * kRequestsEach << " requests on " << kThreads << " threads used "
            << connections.size() << " connections\n";
  // One kept connection per thread that runs at the same time, and a few to spare.
  EXPECT_LE(connections.size(), 2u * kThreads);
}

TEST(ReasonPhrase, RegistryPhrasesAndTheTwoExceptions) {
  EXPECT_EQ(reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(reason_phrase(599), "<unknown status code>");
  EXPECT_EQ(reason_phrase(0), "<unknown status code>");
  EXPECT_EQ(reason_phrase(308), "Permanent Redirect");
  EXPECT_TRUE(is_success(200) && is_success(299));
  EXPECT_FALSE(is_success(199) || is_success(300));
}

}  // namespace
}  // namespace jorv::net
