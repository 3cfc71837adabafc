#pragma once
// The process's one HTTPS client (libcurl). It is created on the first request and kept
// for the life of the process; when creating it fails, that failure is kept too and
// every later request gets the same sentence without another attempt.
//
// Client settings: User-Agent "JORV-Hub/<version>", 15 s to connect (handshake included),
// 15 s from the start of a request to its status and headers, then a further 15 s for
// the whole body (unless the request sets total_limit). Only https is spoken, also on
// redirects. No coding is asked for: a content coding is handed over as sent, and a
// transfer coding other than chunked fails the request, so a reply holds at most 256 KiB
// of unread body and one network read besides (past that the transfer waits for the
// reader). Connections are kept and reused between requests, also across threads, never
// by two requests at once. Trusted roots are the system's, plus
// build_config().extra_ca_file in development builds.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "net/reply.hpp"

namespace jorv::net {

inline constexpr const char* kNetworkSetupFailed = "Network setup failed.";
inline constexpr const char* kCouldNotReach = "Could not reach Corvilane. Check your connection.";
// The most redirects one request follows; the feed and its packages need a hop or two.
inline constexpr long kMaxRedirects = 5;

struct Request {
  std::string method = "POST";
  std::string url;                                           // full https URL
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;                                          // sent unchanged; ignored for GET
  // Replaces the header and body limits: bounds the whole request, body reading included.
  // The connect limit stays.
  std::optional<std::chrono::seconds> total_limit;
  // Follow redirects: a 301, 302, 303, 307 or 308 with a Location (https targets only, at
  // most kMaxRedirects; anything else fails the request). POST turns into GET on 301, 302
  // and 303; Authorization and Cookie are not sent past the first origin. Any other 3xx is
  // the reply, with its own status, headers and body.
  bool follow_redirects = false;
};

// Sends the request and waits for the final status and headers; the body is left unread
// for the caller, whatever the status. Fails with kNetworkSetupFailed when the client
// cannot be (or could not earlier be) created, and with kCouldNotReach when the request
// cannot be built or sent or no reply arrives within the limits (a header value with a
// line break, a refused redirect or certificate, too many redirects and a refused transfer
// coding included). Safe from any thread.
[[nodiscard]] Result<std::unique_ptr<Reply>> send(const Request& request);

namespace testing {
// Makes the first creation of the shared client fail. Call before any request.
void fail_client_creation();
// Whether the shared client has been created or its creation has failed.
bool client_cell_filled();
}  // namespace testing

}  // namespace jorv::net
