/*
 * Parses http and https URL text into a WebUrl with normalized parts, and serializes it back.
 * parse_web_url checks the characters and the scheme, then splits off the authority, the userinfo
 * and the port. It hands the host to parse_host and the path to parse_path, then percent-encodes
 * the query and the fragment. Hosts are percent-decoded and lowercased. Bracketed, non-ASCII and
 * "xn--" hosts are refused, and a host ending in a number is rewritten as a dotted-decimal IPv4
 * address. Any refused part makes the whole parse return nullopt.
 */
#include "shell/web_url.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/encoding.hpp"
#include "common/text.hpp"

namespace jorv::shell {
namespace {

using text::ascii_lower;

enum class Encode { kUserinfo, kPath, kQuery, kFragment };

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool needs_encoding(unsigned char c, Encode set) {
  // Space, control bytes, DEL and every non-ASCII byte are encoded in all four sets.
  if (c <= 0x20 || c >= 0x7F) return true;
  const bool fragment = c == '"' || c == '<' || c == '>' || c == '`';
  const bool query = c == '"' || c == '#' || c == '<' || c == '>';
  // The sets nest: path extends query, and userinfo extends path. The query set alone also adds
  // the single quote.
  const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  switch (set) {
    case Encode::kFragment:
      return fragment;
    case Encode::kQuery:
      return query || c == '\'';
    case Encode::kPath:
      return path;
    case Encode::kUserinfo:
      // The '[' to '^' range covers '[', '\\', ']' and '^'.
      return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

std::string encode(std::string_view s, Encode set) {
  return encoding::percent_encode(s, [set](unsigned char c) { return needs_encoding(c, set); });
}

// Always returns at least one part. "a..b" gives "a", "", "b", and "" gives a single empty part,
// which is what lets callers use back().
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// One part of a numeric IPv4 host: decimal, octal with a leading 0, hex with 0x. Values
// beyond 32 bits are held at 2^32, which every caller refuses.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part, as in "1..2", is refused.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    // Digits are read as hex and then checked against the radix, so '8' in an octal part or 'a' in
    // a decimal part is refused.
    const int d = encoding::hex_digit(c);
    if (d < 0 || d >= radix) return std::nullopt;
    // Clamping stops the multiplication from overflowing on long inputs, while still failing every
    // range check. Example: "0xFFFFFFFFFF" yields 2^32.
    value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d),
                                    std::uint64_t{1} << 32);
  }
  return value;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  // A single trailing dot is ignored, so in "example.com." the last label is "com". A bare "." is
  // not a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  // An all-digit label counts even when it is not a valid number. "1.09" counts here, then
  // ipv4_host refuses it, because "09" is read as octal; the whole host is refused.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_host(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // Five or more parts are refused.
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all remaining bytes. With one part it may reach 2^32 - 1, with two it
  // must stay below 2^24, and with four below 256. Example: "127.1" gives 127 << 24 plus 1, that
  // is 127.0.0.1.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool is_forbidden_in_domain(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  for (const char f : std::string_view("#%/:<>?@[\\]^|"))
    if (c == static_cast<unsigned char>(f)) return true;
  return false;
}

std::optional<std::string> parse_host(std::string_view text) {
  // A bracketed host is an IPv6 address, which nothing here is meant to reach.
  if (text.empty() || text.front() == '[') return std::nullopt;
  // Decoding comes before the checks, so an encoded forbidden byte such as "%2f" is refused too.
  const std::string domain = ascii_lower(encoding::percent_decode(text));
  for (const char c : domain) {
    // International names would need their own mapping; none is taken.
    if (static_cast<unsigned char>(c) >= 0x80 || is_forbidden_in_domain(static_cast<unsigned char>(c)))
      return std::nullopt;
  }
  // Punycode labels are refused, since no international-name mapping is done.
  for (const auto label : split(domain, '.'))
    if (label.starts_with("xn--")) return std::nullopt;
  if (domain.empty()) return std::nullopt;
  if (ends_in_a_number(domain)) return ipv4_host(domain);
  return domain;
}

// Dot segments are also recognized in their percent-encoded form, case-insensitively.
bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  const auto l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// The path's text from its first separator ("/" or "\") on, without query or fragment.
std::string parse_path(std::string_view text) {
  std::vector<std::string> segments;
  // An empty path becomes "/".
  if (text.empty()) segments.emplace_back();
  std::string buffer;
  // Starts at 1 because the text is empty or begins with a separator.
  for (std::size_t k = 1; k <= text.size(); ++k) {
    const bool end = k == text.size();
    const char c = end ? '\0' : text[k];
    if (!end && c != '/' && c != '\\') {
      // Each non-separator byte is encoded on its own. A backslash ends the segment just as "/"
      // does.
      buffer += encode(std::string_view(&c, 1), Encode::kPath);
      continue;
    }
    if (is_double_dot(buffer)) {
      // ".." at the root stays at the root: "/.." yields "/".
      if (!segments.empty()) segments.pop_back();
      // A trailing ".." or "." leaves a trailing slash. Example: "/a/b/.." leaves "/a/", and
      // "/a/./b" gives "/a/b".
      if (end) segments.emplace_back();
    } else if (is_single_dot(buffer)) {
      if (end) segments.emplace_back();
    } else {
      segments.push_back(buffer);
    }
    buffer.clear();
  }
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  return path;
}

}  // namespace

std::uint16_t WebUrl::effective_port() const {
  if (port) return *port;
  return scheme == "https" ? 443 : 80;
}

std::string WebUrl::serialize() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += "@";
  }
  out += host;
  // Only a non-default port is stored, so the default one is never written.
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<WebUrl> parse_web_url(std::string_view text) {
  // Leading and trailing spaces are refused along with all control bytes; nothing is trimmed.
  if (!text::is_valid_utf8(text)) return std::nullopt;
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;

  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  WebUrl url;
  url.scheme = ascii_lower(text.substr(0, colon));
  // The scheme is lowercased first, so "HTTPS:" is accepted.
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;

  // Any run of "/" and "\" leads to the authority, which ends at the next of them.
  std::size_t i = colon + 1;
  while (i < text.size() && (text[i] == '/' || text[i] == '\\')) ++i;
  auto rest = text.substr(i);
  const auto authority_end = std::min(rest.find_first_of("/\\?#"), rest.size());
  const auto authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);

  auto host_and_port = authority;
  // The last '@' splits off the userinfo, so "a@b@host" has userinfo "a@b", which is encoded to
  // "a%40b".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const auto userinfo = authority.substr(0, at);
    // The first ':' splits the user from the password; any later colons stay in the password and
    // are encoded.
    const auto sep = userinfo.find(':');
    url.username = encode(userinfo.substr(0, sep), Encode::kUserinfo);
    if (sep != std::string_view::npos) url.password = encode(userinfo.substr(sep + 1), Encode::kUserinfo);
    host_and_port = authority.substr(at + 1);
  }
  const auto port_sep = host_and_port.find(':');
  auto host = parse_host(host_and_port.substr(0, port_sep));
  if (!host) return std::nullopt;
  url.host = std::move(*host);
  // "host:" with nothing after the colon is accepted, with no port.
  if (port_sep != std::string_view::npos && port_sep + 1 < host_and_port.size()) {
    std::uint32_t port = 0;
    for (const char c : host_and_port.substr(port_sep + 1)) {
      if (!is_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Refused as soon as the value passes 65535, so long digit runs cannot overflow.
      if (port > 65535) return std::nullopt;
    }
    if (port != (url.scheme == "https" ? 443u : 80u)) url.port = static_cast<std::uint16_t>(port);
  }

  // The fragment is split off first, so a '?' inside it stays in the fragment.
  const auto hash = rest.find('#');
  const auto before_fragment = rest.substr(0, hash);
  const auto question = before_fragment.find('?');
  url.path = parse_path(before_fragment.substr(0, question));
  if (question != std::string_view::npos) url.query = encode(before_fragment.substr(question + 1), Encode::kQuery);
  if (hash != std::string_view::npos) url.fragment = encode(rest.substr(hash + 1), Encode::kFragment);
  return url;
}

}  // namespace jorv::shell
