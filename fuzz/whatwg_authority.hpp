#pragma once
// An independent reading of the scheme, host and port of a URL by the WHATWG URL
// Standard's basic URL parser (no base URL), for the http and https schemes only, written
// for the URL scope fuzz target to compare the hub's own reading with. Where the Standard
// would need international-name processing or an IPv6 parse, the answer is kUnsupported.
#include <cstdint>
#include <string>
#include <string_view>

namespace jorv::fuzz {

struct WhatwgOrigin {
  enum class Outcome { kParsed, kFailure, kOtherScheme, kUnsupported };
  Outcome outcome = Outcome::kFailure;
  std::string scheme;      // "http" or "https"
  std::string host;        // serialized: lower-case domain or dotted IPv4
  std::uint16_t port = 0;  // the port in force
};

WhatwgOrigin whatwg_origin(std::string_view input);

}  // namespace jorv::fuzz
