/*
 * Follows the URL Standard's basic parser only as far as the origin: surrounding controls and
 * spaces and every tab or newline go, the scheme is read and lower-cased, slashes and backslashes
 * are skipped, credentials up to the last "@" are dropped, host and port are split at the first
 * colon outside brackets, and the host is percent-decoded, lower-cased and run through the IPv4
 * parser. Any step may stop early with kFailure, kOtherScheme or kUnsupported.
 */
#include "whatwg_authority.hpp"

#include <algorithm>
#include <vector>

namespace jorv::fuzz {
namespace {

using Outcome = WhatwgOrigin::Outcome;

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// Gives -1 for a non-hex character; ipv4_number also rejects values at or above its radix, so '8'
// fails in octal.
int hex_digit(char c) {
  if (ascii_digit(c)) return c - '0';
  c = ascii_lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

WhatwgOrigin failed(Outcome outcome = Outcome::kFailure) { return WhatwgOrigin{outcome, {}, {}, 0}; }

// "percent-decode": a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The check i + 2 < size makes sure both digits exist: "%41" becomes "A", while "%4" or "%zz"
    // is copied as it is.
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> split_on_dots(std::string_view s) {
  // Starts with one empty part, so "" gives [""] and "a." gives ["a", ""]; the callers read a
  // trailing empty part as a trailing dot.
  std::vector<std::string> parts(1);
  for (const char c : s) {
    if (c == '.')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// "IPv4 number parser"; the value saturates above 2^32, where every use fails anyway.
bool ipv4_number(std::string input, std::uint64_t& value) {
  if (input.empty()) return false;
  unsigned radix = 10;
  // "0x" alone leaves an empty string, the loop adds nothing and the number is 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.erase(0, 2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.erase(0, 1);
    radix = 8;
  }
  value = 0;
  for (const char c : input) {
    const int d = hex_digit(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return false;
    value = value * radix + static_cast<unsigned>(d);
    // Clamping keeps value * radix inside 64 bits; a clamped part never passes ipv4's limits.
    if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;
  }
  return true;
}

// "ends in a number checker".
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto& last = parts.back();
  bool digits = !last.empty();
  for (const char c : last) digits = digits && ascii_digit(c);
  // A digit-only label counts without parsing; "0x1f" counts because it parses, "com" does not.
  if (digits) return true;
  std::uint64_t ignored;
  return ipv4_number(last, ignored);
}

// "IPv4 parser", serialized.
bool ipv4(std::string_view domain, std::string& out) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (const auto& part : parts) {
    std::uint64_t n;
    if (!ipv4_number(part, n)) return false;
    numbers.push_back(n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return false;
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return false;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    std::uint64_t weight = 1;
    for (std::size_t k = 0; k < 3 - i; ++k) weight *= 256;
    address += numbers[i] * weight;
  }
  out.clear();
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return true;
}

bool forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x1F || c == 0x20 || c == 0x25 || c == 0x7F) return true;
  for (const char f : std::string_view("#/:<>?@[\\]^|"))
    if (c == static_cast<unsigned char>(f)) return true;
  return false;
}

// "host parser" for a special scheme.
Outcome host(std::string_view input, std::string& out) {
  if (!input.empty() && input.front() == '[') return Outcome::kUnsupported;  // IPv6
  const auto domain = percent_decode(input);
  for (const char c : domain)
    if (static_cast<unsigned char>(c) >= 0x80) return Outcome::kUnsupported;  // needs UTS 46
  // UTS 46 on ASCII text: lower-case; a Punycode label would need decoding and checking.
  std::string ascii;
  for (const char c : domain) ascii += ascii_lower(c);
  for (const auto& label : split_on_dots(ascii))
    if (label.starts_with("xn--")) return Outcome::kUnsupported;
  if (ascii.empty()) return Outcome::kFailure;
  for (const char c : ascii)
    if (forbidden_domain_code_point(static_cast<unsigned char>(c))) return Outcome::kFailure;
  if (ends_in_a_number(ascii)) return ipv4(ascii, out) ? Outcome::kParsed : Outcome::kFailure;
  out = ascii;
  return Outcome::kParsed;
}

}  // namespace

WhatwgOrigin whatwg_origin(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  for (const char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input += c;

  // Scheme start and scheme states; without a base URL, anything else fails.
  if (input.empty() || !ascii_alpha(input[0])) return failed();
  std::size_t p = 0;
  std::string scheme;
  while (p < input.size() &&
         (ascii_alpha(input[p]) || ascii_digit(input[p]) || input[p] == '+' || input[p] == '-' || input[p] == '.'))
    scheme += ascii_lower(input[p++]);
  // A scheme with no ":" after it fails, since there is no base URL to resolve against, e.g.
  // "example.com".
  if (p == input.size() || input[p] != ':') return failed();
  if (scheme != "http" && scheme != "https") return failed(Outcome::kOtherScheme);
  ++p;

  // Special authority slashes and special authority ignore slashes states.
  while (p < input.size() && (input[p] == '/' || input[p] == '\\')) ++p;

  // Authority state: it ends at EOF, "/", "?", "#" or "\"; the credentials end at the last "@".
  std::size_t end = p;
  while (end < input.size() && input[end] != '/' && input[end] != '?' && input[end] != '#' && input[end] != '\\') ++end;
  std::string_view authority = std::string_view(input).substr(p, end - p);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    if (authority.empty()) return failed();
  }

  // Host state: a ":" outside brackets starts the port.
  bool inside_brackets = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') inside_brackets = true;
    if (authority[i] == ']') inside_brackets = false;
    if (authority[i] == ':' && !inside_brackets) {
      colon = i;
      break;
    }
  }
  const auto host_text = authority.substr(0, colon);
  if (host_text.empty()) return failed();
  WhatwgOrigin origin{Outcome::kParsed, scheme, {}, static_cast<std::uint16_t>(scheme == "https" ? 443 : 80)};
  if (const auto outcome = host(host_text, origin.host); outcome != Outcome::kParsed) return failed(outcome);

  // Port state.
  if (colon != std::string_view::npos) {
    const auto port_text = authority.substr(colon + 1);
    std::uint64_t port = 0;
    for (const char c : port_text) {
      if (!ascii_digit(c)) return failed();
      // Clamping to 2^20 keeps a long digit run from overflowing while still exceeding 65535 and
      // failing.
      port = std::min<std::uint64_t>(port * 10 + static_cast<unsigned>(c - '0'), 1u << 20);
    }
    if (port > 65535) return failed();
    if (!port_text.empty()) origin.port = static_cast<std::uint16_t>(port);
  }
  return origin;
}

}  // namespace jorv::fuzz
