#include "net/http_client.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "common/build_config.hpp"
#include "common/text.hpp"
#include "common/unique_handle.hpp"
#include "common/version.hpp"

namespace jorv::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kConnectLimit = std::chrono::seconds(15);
constexpr auto kHeaderLimit = std::chrono::seconds(15);
constexpr auto kBodyLimit = std::chrono::seconds(15);
// Bytes held for the reader before the transfer is paused.
constexpr std::size_t kMaxBuffered = 256 * 1024;
// Body bytes of a redirect read and dropped to keep its connection; past this the
// connection goes instead.
constexpr std::size_t kMaxRedirectBody = 64 * 1024;

std::atomic<bool> g_fail_creation{false};

// The process's client. Requests run one at a time on a multi handle of their own, whose
// connection cache keeps the connection for the next request that takes the handle;
// handles are lent out from a pool, so connections are reused across threads without
// ever being shared by two at once (libcurl does not support its shared connection cache
// under concurrent threads). DNS answers and TLS sessions are shared, under locks.
class Client {
 public:
  static std::unique_ptr<Client> create() {
    if (g_fail_creation.load()) return nullptr;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    auto client = std::unique_ptr<Client>(new Client());
    client->share_.reset(curl_share_init());
    CURLSH* share = client->share_.get();
    if (!share) return nullptr;
    if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Client::lock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Client::unlock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_USERDATA, client.get()) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
      return nullptr;
    }
    return client;
  }

  CURLSH* share() const { return share_.get(); }

  // A multi handle for one request: an idle one, with the connections it keeps, or a new
  // one. nullptr when none can be made.
  CURLM* take_multi() {
    {
      std::lock_guard lock(pool_mutex_);
      if (!idle_.empty()) {
        CURLM* multi = idle_.back().release();
        idle_.pop_back();
        return multi;
      }
    }
    return curl_multi_init();
  }

  // Back from a request that has removed its transfer; beyond the pool's size it goes,
  // and its connections with it.
  void give_back(CURLM* multi) {
    MultiPtr owned(multi);
    std::lock_guard lock(pool_mutex_);
    if (idle_.size() < kIdleMultis) idle_.push_back(std::move(owned));
  }

 private:
  static constexpr std::size_t kIdleMultis = 16;

  Client() = default;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept {
    static_cast<Client*>(self)->mutexes_[static_cast<std::size_t>(data) % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) noexcept {
    static_cast<Client*>(self)->mutexes_[static_cast<std::size_t>(data) % kLocks].unlock();
  }

  using MultiPtr = UniquePtr<CURLM, curl_multi_cleanup>;

  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  // Freed only with a client whose creation failed; a ready one is kept to the end.
  UniquePtr<CURLSH, curl_share_cleanup> share_;
  std::array<std::mutex, kLocks> mutexes_;
  std::mutex pool_mutex_;
  std::vector<MultiPtr> idle_;
};

struct Cell {
  std::once_flag once;
  // Never freed: requests may run on other threads until the process ends.
  Client* client = nullptr;
  std::atomic<bool> filled{false};
};

Cell& cell() {
  static Cell c;
  return c;
}

Client* shared_client() {
  auto& c = cell();
  std::call_once(c.once, [&] {
    c.client = Client::create().release();
    c.filled = true;
  });
  return c.client;
}

bool is_followed_status(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

using UrlPtr = UniquePtr<CURLU, curl_url_cleanup>;
using CurlText = UniquePtr<char, curl_free>;

// One part of a parsed URL, or nothing.
CurlText url_part(CURLU* url, CURLUPart what, unsigned int flags = 0) {
  char* part = nullptr;
  if (curl_url_get(url, what, &part, flags) != CURLUE_OK) return nullptr;
  return CurlText(part);
}

// Scheme, host and port of an absolute URL, the host in lower case; empty when it does not parse.
std::string origin_of(const std::string& url) {
  const UrlPtr u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  const auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  const auto host = url_part(u.get(), CURLUPART_HOST);
  const auto port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return {};
  return std::string(scheme.get()) + "://" + text::ascii_lower(host.get()) + ":" + port.get();
}

// A Location value resolved against the URL it came from, encoded as curl encodes the
// redirects it follows itself; empty when it cannot be resolved.
std::string resolve(const std::string& base, const std::string& location) {
  const UrlPtr u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return {};
  const auto full = url_part(u.get(), CURLUPART_URL);
  return full ? std::string(full.get()) : std::string();
}

bool carries_line_break(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Adds the development CA to the connection's trust store, beside the system roots.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* path) noexcept {
  const UniquePtr<BIO, BIO_free> bio(BIO_new_file(static_cast<const std::string*>(path)->c_str(), "r"));
  if (!bio) return CURLE_OK;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // The store takes a reference of its own.
  while (const UniquePtr<X509, X509_free> cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)})
    X509_STORE_add_cert(store, cert.get());
  return CURLE_OK;
}

class CurlReply final : public Reply {
 public:
  CurlReply() = default;
  CurlReply(const CurlReply&) = delete;
  CurlReply& operator=(const CurlReply&) = delete;

  ~CurlReply() override {
    // A transfer removed before its end takes its connection with it; after a whole
    // reply the connection stays in the multi handle's cache for the next request.
    if (multi_ && added_) curl_multi_remove_handle(multi_, easy_.get());
    easy_.reset();
    if (multi_) client_->give_back(multi_);
  }

  // Sets up the transfer; false when the request cannot be built.
  bool prepare(Client& client, const Request& request) {
    client_ = &client;
    multi_ = client.take_multi();
    easy_.reset(curl_easy_init());
    if (!multi_ || !easy_) return false;
    follow_ = request.follow_redirects;
    total_limit_ = request.total_limit;
    body_ = request.body;
    method_ = request.method;
    headers_sent_ = request.headers;
    first_origin_ = follow_ ? origin_of(request.url) : std::string();
    for (const auto& [name, value] : request.headers) {
      if (name.empty() || carries_line_break(name) || name.find(':') != std::string::npos ||
          carries_line_break(value)) {
        return false;
      }
    }
    if (!build_header_list(false)) return false;
    static const std::string user_agent = std::string("JORV-Hub/") + kProjectVersion;
    bool ok =
        curl_easy_setopt(easy_.get(), CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_SHARE, client.share()) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_USERAGENT, user_agent.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ms(kConnectLimit))) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        // Redirects are followed here, not by curl, which would follow every 3xx
        // that names a Location.
        curl_easy_setopt(easy_.get(), CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, header_list_.get()) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_HEADERFUNCTION, &CurlReply::on_header) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_HEADERDATA, this) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, &CurlReply::on_body) == CURLE_OK &&
        curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, this) == CURLE_OK;
    if (request.method == "POST") {
      ok = ok && curl_easy_setopt(easy_.get(), CURLOPT_POST, 1L) == CURLE_OK &&
           curl_easy_setopt(easy_.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size())) ==
               CURLE_OK &&
           curl_easy_setopt(easy_.get(), CURLOPT_POSTFIELDS, body_.data()) == CURLE_OK;
    } else if (request.method == "GET") {
      ok = ok && curl_easy_setopt(easy_.get(), CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else {
      ok = ok && !request.method.empty() && !carries_line_break(request.method) &&
           curl_easy_setopt(easy_.get(), CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
    }
    const auto& config = build_config();
    if (config.dev_build && !config.extra_ca_file.empty()) {
      extra_ca_file_ = config.extra_ca_file;
      ok = ok && curl_easy_setopt(easy_.get(), CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca) == CURLE_OK &&
           curl_easy_setopt(easy_.get(), CURLOPT_SSL_CTX_DATA, &extra_ca_file_) == CURLE_OK;
    }
    added_ = ok && curl_multi_add_handle(multi_, easy_.get()) == CURLM_OK;
    return added_;
  }

  // Runs the transfer until the final status and headers are in.
  bool await_headers() {
    const auto start = Clock::now();
    const auto deadline = start + (total_limit_ ? *total_limit_ : kHeaderLimit);
    while (!headers_done_ && !finished_) {
      if (!pump(deadline)) return false;
    }
    if (!headers_done_) return false;
    body_deadline_ = total_limit_ ? start + *total_limit_ : Clock::now() + kBodyLimit;
    return true;
  }

  std::uint16_t status() const override { return status_; }

  std::optional<std::string> header(std::string_view name) const override {
    const auto it = headers_.find(text::ascii_lower(name));
    if (it == headers_.end()) return std::nullopt;
    return it->second;
  }

  std::optional<std::size_t> read_some(std::span<char> buf) override {
    if (failed_) return std::nullopt;
    if (buf.empty()) return 0;
    while (buffered() == 0 && !finished_) {
      if (paused_) {
        paused_ = false;
        curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
        continue;
      }
      if (!pump(body_deadline_)) {
        failed_ = true;
        return std::nullopt;
      }
    }
    if (buffered() > 0) {
      const std::size_t n = std::min(buf.size(), buffered());
      std::memcpy(buf.data(), pending_.data() + consumed_, n);
      consumed_ += n;
      if (consumed_ == pending_.size()) {
        pending_.clear();
        consumed_ = 0;
      }
      return n;
    }
    if (result_ != CURLE_OK) {
      failed_ = true;
      return std::nullopt;
    }
    return 0;
  }

 private:
  template <typename D>
  static long long ms(D d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  }

  std::size_t buffered() const { return pending_.size() - consumed_; }

  // One round of the transfer; false once the deadline has passed.
  bool pump(Clock::time_point deadline) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      finished_ = true;
      result_ = CURLE_FAILED_INIT;
      return true;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = msg->data.result;
      }
    }
    // A redirect is followed once its body is read (its connection kept) or has grown
    // past what is worth reading; a redirect whose transfer failed fails the request.
    if (redirect_pending_ && ((finished_ && result_ == CURLE_OK) || redirect_body_ > kMaxRedirectBody)) {
      if (!follow_redirect()) {
        finished_ = true;
        result_ = CURLE_TOO_MANY_REDIRECTS;
      }
      return true;
    }
    if (finished_ || headers_done_and_data_waiting()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto wait = std::min<long long>(ms(deadline - now) + 1, 1000);
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
    return true;
  }

  bool headers_done_and_data_waiting() const { return headers_done_ && buffered() > 0; }

  // The request's own headers, without credentials when the request has left its first
  // origin (as curl does on the redirects it follows itself).
  bool build_header_list(bool foreign_origin) {
    header_list_.reset();
    for (const auto& [name, value] : headers_sent_) {
      const auto lower = text::ascii_lower(name);
      if (foreign_origin && (lower == "authorization" || lower == "cookie")) continue;
      // "Name;" is curl's form for a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* next = curl_slist_append(header_list_.get(), line.c_str());
      if (!next) return false;
      // Appending keeps the list's head; only the first append makes one.
      if (!header_list_) header_list_.reset(next);
    }
    return true;
  }

  // Starts the request again at the redirect's target; false when it cannot, which ends
  // the request as failed.
  bool follow_redirect() {
    curl_multi_remove_handle(multi_, easy_.get());
    added_ = false;
    if (redirects_followed_ >= kMaxRedirects) return false;
    ++redirects_followed_;
    // POST becomes GET on 301, 302 and 303, as browsers do; every other method and
    // status keeps method and body.
    const bool to_get = method_ == "POST" && redirect_status_ != 307 && redirect_status_ != 308;
    if (to_get) method_ = "GET";
    const bool foreign = origin_of(redirect_to_) != first_origin_;
    if (!build_header_list(foreign) || curl_easy_setopt(easy_.get(), CURLOPT_URL, redirect_to_.c_str()) != CURLE_OK ||
        curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, header_list_.get()) != CURLE_OK ||
        (to_get && curl_easy_setopt(easy_.get(), CURLOPT_HTTPGET, 1L) != CURLE_OK)) {
      return false;
    }
    redirect_pending_ = false;
    redirect_body_ = 0;
    redirect_to_.clear();
    headers_.clear();
    finished_ = false;
    result_ = CURLE_OK;
    added_ = curl_multi_add_handle(multi_, easy_.get()) == CURLM_OK;
    return added_;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self_ptr) noexcept {
    auto& self = *static_cast<CurlReply*>(self_ptr);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      self.headers_.clear();
    } else if (trim_ows(line).empty()) {
      long code = 0;
      curl_easy_getinfo(self.easy_.get(), CURLINFO_RESPONSE_CODE, &code);
      const bool interim = code < 200;
      if (interim) return size * count;
      if (self.follow_ && is_followed_status(code) && self.headers_.contains("location")) {
        // The target, resolved against the URL asked for; a Location that cannot be
        // resolved fails the request.
        char* current = nullptr;
        if (curl_easy_getinfo(self.easy_.get(), CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return 0;
        try {
          self.redirect_to_ = resolve(current, self.headers_.at("location"));
        } catch (...) {
          return 0;
        }
        if (self.redirect_to_.empty()) return 0;
        self.redirect_status_ = code;
        self.redirect_pending_ = true;
        return size * count;
      }
      self.status_ = static_cast<std::uint16_t>(std::clamp<long>(code, 0, 65535));
      self.headers_done_ = true;
    } else if (const auto colon = line.find(':'); colon != line.npos) {
      try {
        auto name = text::ascii_lower(trim_ows(line.substr(0, colon)));
        const auto value = trim_ows(line.substr(colon + 1));
        // Nothing was asked for but chunked (no TE header is sent): a compressed coding
        // would let a small read grow without bound beneath the reader's limits.
        if (name == "transfer-encoding" && (self.headers_.contains(name) || text::ascii_lower(value) != "chunked")) {
          return 0;
        }
        self.headers_.insert_or_assign(std::move(name), std::string(value));
      } catch (...) {
        return 0;  // out of memory: the transfer fails, and so does the request
      }
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self_ptr) noexcept {
    auto& self = *static_cast<CurlReply*>(self_ptr);
    if (self.redirect_pending_) {
      self.redirect_body_ += size * count;
      return size * count;
    }
    if (self.buffered() >= kMaxBuffered) {
      self.paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    try {
      self.pending_.append(data, size * count);
    } catch (...) {
      return 0;  // out of memory: the transfer fails, and the read with it
    }
    return size * count;
  }

  Client* client_ = nullptr;
  CURLM* multi_ = nullptr;
  UniquePtr<CURL, curl_easy_cleanup> easy_;
  bool added_ = false;
  UniquePtr<curl_slist, curl_slist_free_all> header_list_;
  std::string body_;
  std::string extra_ca_file_;
  bool follow_ = false;
  std::string method_;
  std::vector<std::pair<std::string, std::string>> headers_sent_;
  std::string first_origin_;
  long redirects_followed_ = 0;
  bool redirect_pending_ = false;
  long redirect_status_ = 0;
  std::string redirect_to_;
  std::size_t redirect_body_ = 0;
  std::optional<std::chrono::seconds> total_limit_;
  Clock::time_point body_deadline_;

  bool headers_done_ = false;
  bool finished_ = false;
  bool failed_ = false;
  bool paused_ = false;
  CURLcode result_ = CURLE_OK;
  std::uint16_t status_ = 0;
  std::map<std::string, std::string> headers_;
  std::string pending_;
  std::size_t consumed_ = 0;
};

}  // namespace

Result<std::unique_ptr<Reply>> send(const Request& request) {
  try {
    Client* client = shared_client();
    if (!client) return fail(kNetworkSetupFailed);
    auto reply = std::make_unique<CurlReply>();
    if (!reply->prepare(*client, request) || !reply->await_headers()) return fail(kCouldNotReach);
    return std::unique_ptr<Reply>(std::move(reply));
  } catch (const std::bad_alloc&) {
    return fail(kCouldNotReach);
  }
}

void testing::fail_client_creation() { g_fail_creation = true; }
bool testing::client_cell_filled() { return cell().filled.load(); }

}  // namespace jorv::net
