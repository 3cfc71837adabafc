// The shared HTTPS client against the development service's update-feed files.
#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/build_config.hpp"
#include "net/account_service.hpp"
#include "net/http_client.hpp"
#include "support/dev_service_fixture.hpp"
#include "support/raw_tls_server.hpp"

namespace jorv::net {
namespace {

// Read limit passed to read_all wherever the whole body is wanted. With a 64-bit size_t it is
// 4,294,967,296 bytes, far above the 3,145,745-byte file, so the limit never cuts a body short
// here.
constexpr std::size_t kAnySize = std::size_t{1} << 32;

namespace fs = std::filesystem;

// The file is 3,145,728 + 17 = 3,145,745 bytes. Its odd tail leaves a partial last read: with the
// 256 KiB buffer below, that is 12 full reads of 262,144 bytes and then 17 bytes.
constexpr std::size_t kFileBytes = 3 * 1024 * 1024 + 17;

// Each test gets a fresh development service that serves a temporary folder holding big.bin. The
// service's client config is installed, so send and unsigned_post reach it without further setup.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the process id, so test processes running side by side never share
    // or delete each other's files.
    dir_ = fs::temp_directory_path() / ("jorv-net-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::string bytes(kFileBytes, '\0');
    // 7 and 251 share no factor, so the pattern repeats only every 251 bytes. A chunk dropped,
    // doubled or shifted at any buffer boundary therefore changes the bytes compared below.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    std::ofstream(dir_ / "big.bin", std::ios::binary) << bytes;
    content_ = bytes;
    test::DevServiceOptions options;
    options.update_dir = dir_;
    service_ = std::make_unique<test::DevService>(options);
    // The config comes from the running service, so this must follow its construction. Each SetUp
    // installs a fresh one, which undoes any config a previous test put in its place.
    install_build_config(service_->client_config());
  }
  void TearDown() override {
    // The service is stopped before its folder is deleted, so it is never serving files that are
    // being removed.
    service_.reset();
    fs::remove_all(dir_);
  }

  // Builds a GET for a file under the service's stable update-feed path. A name that is not in the
  // folder, such as missing.bin, gets a 404.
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

// Header lookup ignores case, and an absent header yields an empty result. read_some fills at most
// the buffer it is given, and a return of 0 marks the end.
TEST_F(HttpClientTest, BodyIsPulledInReadsNoLargerThanTheBuffer) {
  auto reply = send(get("big.bin"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)->status(), 200);
  EXPECT_EQ((*reply)->header("content-length"), std::to_string(kFileBytes));
  EXPECT_EQ((*reply)->header("CONTENT-LENGTH"), std::to_string(kFileBytes));
  EXPECT_FALSE((*reply)->header("X-Absent"));
  std::string body;
  // For the 3,145,745-byte file this means at least 13 non-empty reads before the 0, or more if
  // read_some returns less than the buffer holds.
  std::array<char, 256 * 1024> buf;
  for (;;) {
    const auto n = (*reply)->read_some(buf);
    // A failed read stops the test here instead of looping forever.
    ASSERT_TRUE(n);
    if (*n == 0) break;
    EXPECT_LE(*n, buf.size());
    body.append(buf.data(), *n);
  }
  EXPECT_EQ(body, content_);
  EXPECT_EQ((*reply)->read_some(buf), 0u) << "the end stays the end";

  // A refused reply is handed over too; its status decides.
  auto missing = send(get("missing.bin"));
  // An error status is not a failed send: the reply object comes back and its status carries the
  // 404.
  ASSERT_TRUE(missing);
  EXPECT_EQ((*missing)->status(), 404);
}

TEST_F(HttpClientTest, BodyCutShortIsAFailedRead) {
  // The fault makes the service stop after 1,000 body bytes. The headers still promise 3,145,745
  // bytes, so send succeeds and the shortfall only shows when reading.
  service_->control("/dev/fault", {{"path", "/downloads/jorv-hub/stable/big.bin"}, {"truncate_after", 1000}});
  auto reply = send(get("big.bin"));
  ASSERT_TRUE(reply) << reply.error();
  // A body that ends before its promised length is reported as a failed read_all, not as a short
  // string.
  EXPECT_FALSE((*reply)->read_all(kAnySize));
}

TEST_F(HttpClientTest, RequestsThatCannotBeSent) {
  Request plain = get("big.bin");
  plain.url = "http://127.0.0.1:" + std::to_string(service_->port()) + "/downloads/jorv-hub/stable/big.bin";
  // The client sends only over HTTPS: the same path over plain http fails with the generic
  // kCouldNotReach.
  EXPECT_EQ(send(plain).error(), kCouldNotReach);

  const auto before = service_->requests().size();
  Request split = get("big.bin");
  // A CR LF in a header value, or a newline in a header name, would split the header into extra
  // header lines.
  split.headers = {{"X-Test", "a\r\nX-Injected: 1"}};
  EXPECT_EQ(send(split).error(), kCouldNotReach);
  split.headers = {{"X-Test\n", "a"}};
  EXPECT_EQ(send(split).error(), kCouldNotReach);
  // Both refusals happen before any connection is used: the service logged no new request.
  EXPECT_EQ(service_->requests().size(), before) << "nothing was sent";

  // A certificate the client does not trust.
  install_build_config({service_->origin(), "", "", "", true});
  EXPECT_EQ(send(get("big.bin")).error(), kCouldNotReach);
}

TEST_F(HttpClientTest, OwnTimeLimitReplacesTheRequestLimit) {
  // The service holds its reply for 5 seconds, while the request allows only 1 second in total.
  // send gives up after the limit with kCouldNotReach instead of waiting out the delay.
  service_->control("/dev/fault", {{"path", "/downloads/jorv-hub/stable/big.bin"}, {"delay_ms", 5000}});
  Request r = get("big.bin");
  r.total_limit = std::chrono::seconds(1);
  EXPECT_EQ(send(r).error(), kCouldNotReach);
}

// 8 threads × 100 = 800 requests. Reuse is shown by counting distinct client ports in the
// service's request log.
TEST_F(HttpClientTest, ConnectionsAreReusedAcrossThreadsUnderLoad) {
  constexpr int kThreads = 8;
  constexpr int kRequestsEach = 100;
  const auto before = service_->requests().size();
  std::atomic<int> answered{0};
  std::mutex mutex;
  std::map<std::string, int> other_outcomes;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRequestsEach; ++i) {
        // A refusal, read whole: its connection is free for the next request.
        const auto reply = unsigned_post("/api/native/poll", R"({"secret":"unknown"})");
        // Only the exact refusal text counts as answered. Any other error text, or a success, is
        // tallied by name so that a failure message shows what happened instead.
        if (!reply && reply.error() == "Pairing not found.") {
          ++answered;
        } else {
          // other_outcomes is shared by all threads and guarded by the mutex, while answered is
          // atomic and needs no lock.
          const std::lock_guard lock(mutex);
          ++other_outcomes[reply ? "a success" : reply.error()];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::string seen;
  // Formats each unexpected outcome as a line like "  3 x Network setup failed.".
  for (const auto& [outcome, count] : other_outcomes) seen += "\n  " + std::to_string(count) + " x " + outcome;
  EXPECT_EQ(answered, kThreads * kRequestsEach) << "the other outcomes:" << seen;

  std::set<int> connections;
  const auto requests = service_->requests();
  // Each logged request carries its client port, so distinct ports mean distinct TCP connections.
  // Counting starts at before, so requests from earlier in the test are excluded.
  for (std::size_t i = before; i < requests.size(); ++i) connections.insert(requests[i]["client_port"].get<int>());
  std::cout << "[ measured ] " << kThreads * kRequestsEach << " requests on " << kThreads << " threads used "
            << connections.size() << " connections\n";
  // One kept connection per thread that runs at the same time, and a few to spare.
  EXPECT_LE(connections.size(), 2u * kThreads);
}

// Replies in codings nobody asked for, from a bare server on loopback. A coding that
// decodes a few bytes into many would hold far more than the reader's limit beneath it.
TEST_F(HttpClientTest, OnlyChunkedIsTakenAsATransferCoding) {
  // "unasked " 4,096 times (32 KiB), gzip-compressed into 94 bytes.
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xed\xc5\xb1\x09\x00\x30\x08\x00\xb0\x57\x7c\xad\xa0\x53\xa1\x8b\xf8\x7f"
      "\x0f\x31\x59\x32\xef\xf4\xad\x8c\xb1\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d"
      "\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\x7b"
      "\xf1\x1f\x71\x03\x4f\x6c\x00\x80\x00\x00",
      94);
  // Wraps a body as one chunk plus the final zero chunk. For "plain" this gives
  // "5\r\nplain\r\n0\r\n\r\n", and the 94-byte gzip body gets the size line "5e".
  const auto chunked = [](std::string_view body) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return std::string(size) + "\r\n" + std::string(body) + "\r\n0\r\n\r\n";
  };
  // Each case pairs the raw bytes the server sends with the body the client should hand back.
  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::string> body;  // nullopt: the request fails
  };
  // Only a chunked coding alone, in any letter case, is accepted. gzip or deflate fail whether
  // they share chunked's header line, sit on their own line or stand alone, and on a 500 as well.
  // A Content-Encoding body passes through undecoded.
  const Case cases[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunked("plain"),
       "plain"},
      {"chunked in capitals",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\nConnection: close\r\n\r\n" + chunked("plain"), "plain"},
      {"gzip, chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nConnection: close\r\n\r\n" + chunked(gzipped),
       std::nullopt},
      {"deflate then chunked on two lines",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: deflate\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
           chunked("plain"),
       std::nullopt},
      {"gzip to the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nConnection: close\r\n\r\n" + gzipped,
       std::nullopt},
      {"refusal in gzip, chunked",
       "HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: gzip, chunked\r\nConnection: close\r\n\r\n" +
           chunked(gzipped),
       std::nullopt},
      // A content coding is the sender's business: its bytes come through as sent.
      {"content coding",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 94\r\nConnection: close\r\n\r\n" + gzipped,
       gzipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new raw server per case answers with that case's bytes, using the development service's
    // TLS files so the handshake completes.
    test::RawTlsServer raw(service_->tls_dir(), c.reply);
    Request r;
    r.method = "GET";
    r.url = raw.origin() + "/";
    auto reply = send(r);
    if (!c.body) {
      // If send wrongly succeeds, the failure message reports how many bytes read_all produced
      // from the reply.
      ASSERT_FALSE(reply) << (*reply)->read_all(kAnySize).value_or("(unreadable)").size() << " bytes read";
      EXPECT_EQ(reply.error(), kCouldNotReach);
      continue;
    }
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)->read_all(kAnySize), c.body);
    // The request the raw server captured carries neither a TE nor an Accept-Encoding header, so
    // the client never invites a coding.
    EXPECT_EQ(raw.requests().at(0).find("\r\nTE:"), std::string::npos) << "no coding is asked for";
    EXPECT_EQ(raw.requests().at(0).find("\r\nAccept-Encoding:"), std::string::npos) << "no coding is asked for";
  }
}

// A server that sends every request back to itself. The account service's requests
// follow no redirect at all; those that follow give up after kMaxRedirects hops.
TEST_F(HttpClientTest, RedirectsEndAtTheLimit) {
  // Every request, whatever its path, is sent to /again, which answers with the same 302.
  test::RawTlsServer raw(service_->tls_dir(),
                         "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  auto config = service_->client_config();
  config.website_origin = raw.origin();
  install_build_config(config);
  // Pointing the website origin at the raw server routes the account request there. It stops at
  // the first 302 and turns the status and reason phrase into its error text.
  const auto refused = unsigned_post("/api/native/start", "{}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Corvilane returned 302 Found.");
  EXPECT_EQ(raw.requests().size(), 1u);

  Request r;
  r.method = "GET";
  r.url = raw.origin() + "/";
  r.follow_redirects = true;
  // Six loopback hops take seconds at most even on a loaded machine; without the
  // redirect limit the loop runs until this one.
  r.total_limit = std::chrono::seconds(60);
  const auto reply = send(r);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kCouldNotReach);
  // The count is the one unsigned_post above, the first GET, and kMaxRedirects followed hops. The
  // redirect that would exceed the limit is not followed.
  EXPECT_EQ(raw.requests().size(), 1u + static_cast<std::size_t>(kMaxRedirects) + 1);
}

// An HTTPS server on loopback whose every 3xx names a Location: /from/<code> answers
// <code> and sends the client to /target; /chain/<n> takes n redirects to reach /target.
class Redirector {
 public:
  // One record per request, logged before any reply is built. authorization is empty when the
  // header was not sent.
  struct Seen {
    std::string method, path, body, authorization;
  };

  // The server loads server.pem and server.key from the given folder.
  explicit Redirector(const fs::path& tls_dir)
      : server_((tls_dir / "server.pem").c_str(), (tls_dir / "server.key").c_str()) {
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.body, req.get_header_value("Authorization")});
      }
      if (req.path == "/target") {
        res.set_content("the target", "text/plain");
      } else if (req.path.starts_with("/from/")) {
        // The code follows "/from/", which is 6 characters; for example, /from/307 answers 307.
        res.status = std::stoi(req.path.substr(6));
        // A ?to= query overrides the target, so a test can point the redirect at another path or
        // another origin.
        res.set_header("Location", req.has_param("to") ? req.get_param_value("to") : "/target");
        // X-From tells a test whether the reply it got is the 3xx itself or the target's.
        res.set_header("X-From", req.path);
        res.set_content("the " + std::to_string(res.status) + " itself", "text/plain");
      } else if (req.path.starts_with("/chain/")) {
        const int left = std::stoi(req.path.substr(7));
        // Each of the followed codes in turn.
        static constexpr int kCodes[] = {301, 302, 303, 307, 308};
        // left % 5 cycles through the codes: /chain/6 answers 302 and /chain/5 answers 301.
        res.status = kCodes[left % 5];
        // Each hop counts down, and /chain/1 points at /target, so /chain/n makes n redirects and
        // n + 1 requests.
        res.set_header("Location", left > 1 ? "/chain/" + std::to_string(left - 1) : "/target");
        res.set_content("hop", "text/plain");
      } else {
        // Any other path, /again among them, gets a 404.
        res.status = 404;
      }
    };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    server_.set_keep_alive_max_count(1);  // the client's pooled connection must not hold stop() up
    // The port is bound before the listening thread starts, so origin() is valid as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Redirector() {
    // stop must come first: join waits for listen_after_bind, which returns only after stop.
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Hands back the log and clears it, so each case sees only the requests it caused.
  std::vector<Seen> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(seen_, {});
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// Only 301, 302, 303, 307 and 308 are followed; any other 3xx is the reply itself.
TEST_F(HttpClientTest, OnlyTheFiveRedirectCodesAreFollowed) {
  Redirector server(service_->tls_dir());
  struct Case {
    int code;
    const char* method;
    bool followed;
    const char* method_at_target;  // when followed
  };
  // For a POST, 301, 302 and 303 become a bodiless GET at the target, while 307 and 308 keep both
  // method and body. Every other 3xx, 300 and 399 included, is returned as is.
  const Case cases[] = {
      {301, "GET", true, "GET"},   {302, "GET", true, "GET"},   {303, "GET", true, "GET"},  {307, "GET", true, "GET"},
      {308, "GET", true, "GET"},   {301, "POST", true, "GET"},  {302, "POST", true, "GET"}, {303, "POST", true, "GET"},
      {307, "POST", true, "POST"}, {308, "POST", true, "POST"}, {300, "GET", false, ""},    {304, "GET", false, ""},
      {305, "GET", false, ""},     {306, "GET", false, ""},     {399, "GET", false, ""},    {300, "POST", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " to " + c.method);
    Request r;
    r.method = c.method;
    r.url = server.origin() + "/from/" + std::to_string(c.code);
    r.body = "sent";
    r.follow_redirects = true;
    auto reply = send(r);
    ASSERT_TRUE(reply) << reply.error();
    const auto body = (*reply)->read_all(kAnySize);
    const auto seen = server.take();
    if (c.followed) {
      EXPECT_EQ((*reply)->status(), 200);
      EXPECT_FALSE((*reply)->header("X-From"));
      EXPECT_EQ(body, "the target");
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[1].path, "/target");
      EXPECT_EQ(seen[1].method, c.method_at_target);
      // The target sees the body "sent" only when the method is still POST.
      EXPECT_EQ(seen[1].body, seen[1].method == std::string("POST") ? "sent" : "");
    } else {
      EXPECT_EQ((*reply)->status(), c.code);
      EXPECT_EQ((*reply)->header("X-From"), "/from/" + std::to_string(c.code));
      // Even an unfollowed 3xx carries its Location; the client just does not act on it.
      EXPECT_EQ((*reply)->header("Location"), "/target");
      // A 304 has no body by definition.
      EXPECT_EQ(body, c.code == 304 ? "" : "the " + std::to_string(c.code) + " itself");
      EXPECT_EQ(seen.size(), 1u) << "the target was not asked for";
    }
  }

  // A request that does not follow gets the redirect itself.
  Request plain;
  plain.method = "GET";
  plain.url = server.origin() + "/from/302";
  auto reply = send(plain);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)->status(), 302);
  EXPECT_EQ((*reply)->read_all(kAnySize), "the 302 itself");
  // With follow_redirects left unset here, only the 302 itself was requested.
  EXPECT_EQ(server.take().size(), 1u);
}

TEST_F(HttpClientTest, RedirectChainsEndAtTheLimit) {
  Redirector server(service_->tls_dir());
  // At kMaxRedirects hops the target is reached in kMaxRedirects + 1 requests. One hop more makes
  // the chain fail instead.
  for (const long hops : {kMaxRedirects, kMaxRedirects + 1}) {
    SCOPED_TRACE(std::to_string(hops) + " hops");
    Request r;
    r.method = "GET";
    r.url = server.origin() + "/chain/" + std::to_string(hops);
    r.follow_redirects = true;
    r.total_limit = std::chrono::seconds(60);
    auto reply = send(r);
    const auto seen = server.take();
    if (hops <= kMaxRedirects) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ((*reply)->status(), 200);
      EXPECT_EQ((*reply)->read_all(kAnySize), "the target");
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(hops) + 1);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), kCouldNotReach);
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(kMaxRedirects) + 1) << "the last redirect is not followed";
    }
  }
}

// Credentials stay with the origin they were given for.
TEST_F(HttpClientTest, RedirectsToAnotherOriginDropTheCredentials) {
  Redirector first(service_->tls_dir());
  Redirector other(service_->tls_dir());
  Request r;
  r.method = "GET";
  r.headers = {{"Authorization", "Bearer secret"}};
  r.follow_redirects = true;
  // Here the hops stay on one origin: /from/302 leads to /from/307 and then to /target.
  r.url = first.origin() + "/from/302?to=/from/307";
  auto reply = send(r);
  ASSERT_TRUE(reply) << reply.error();
  auto seen = first.take();
  ASSERT_EQ(seen.size(), 3u);
  // All three requests, on the same origin, carried the Authorization header.
  for (const auto& s : seen) EXPECT_EQ(s.authorization, "Bearer secret") << s.path;

  // Here the 302 leads to the other server, whose own 307 then leads on to its /target.
  r.url = first.origin() + "/from/302?to=" + other.origin() + "/from/307";
  reply = send(r);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)->read_all(kAnySize), "the target");
  ASSERT_EQ(first.take().size(), 1u);
  seen = other.take();
  ASSERT_EQ(seen.size(), 2u);
  // Once the credential is dropped it stays dropped, even for a later redirect within the new
  // origin.
  for (const auto& s : seen) EXPECT_EQ(s.authorization, "") << s.path;
}

// reason_phrase returns the registry's phrase for a known code, 418 included, and a fixed
// placeholder for 599 and 0. is_success accepts exactly 200 through 299.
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
