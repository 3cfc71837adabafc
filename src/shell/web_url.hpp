#pragma once
// http and https URLs read the way a web browser reads them (the WHATWG URL rules for
// these two schemes), so a check made on the result holds for what the browser opens:
// a backslash ends the authority and separates path segments like "/", the user
// information ends at the last "@", hosts are lower-cased and numeric IPv4 forms are
// written out, dot segments are removed and the default port is dropped.
//
// Stricter than a browser where that costs nothing: text holding a control character or
// a space (which browsers strip or drop silently), invalid UTF-8, an IPv6 host, or a host
// that would need international-name processing is refused.
#include <optional>
#include <string>
#include <string_view>

namespace jorv::shell {

struct WebUrl {
  std::string scheme;                   // "http" or "https"
  std::string username;                 // percent-encoded, may be empty
  std::string password;                 // percent-encoded, may be empty
  std::string host;                     // lower-case domain or dotted IPv4
  std::optional<std::uint16_t> port;    // none when absent or the scheme's default
  std::string path;                     // always begins with "/"
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The port in force: the given one or the scheme's default.
  std::uint16_t effective_port() const;
  // The URL's one written form, as a browser would write it back.
  std::string serialize() const;
};

// nullopt for anything that is not an http or https URL by the rules above.
std::optional<WebUrl> parse_web_url(std::string_view text);

}  // namespace jorv::shell
