// The opener's URL scope: the hub's own permission table (for the maker's origin and for
// the development one) decides whether the page may open a URL, and its verdict is
// compared with the origin an independent WHATWG reading of the same text gives.
//
// A disagreement is a finding: a URL admitted whose WHATWG origin lies outside the scope,
// an admitted form that reads as another origin than the text it came from, or a URL
// inside the scope refused for anything but the reader's documented strictness (control
// characters or spaces, invalid UTF-8, IPv6 or international hosts).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "hub/permissions.hpp"
#include "whatwg_authority.hpp"

namespace {

using jorv::fuzz::WhatwgOrigin;

struct Table {
  std::string website_origin;  // https, no trailing slash
  std::string host;
  std::uint16_t port;
  const jorv::shell::UrlScope* scope = nullptr;
};

[[noreturn]] void finding(const char* what, std::string_view url) {
  std::fprintf(stderr, "finding: %s: %.*s\n", what, static_cast<int>(url.size()), url.data());
  std::abort();
}

const jorv::shell::UrlScope& open_url_scope(const std::string& website_origin) {
  static std::deque<jorv::shell::PermissionTable> tables;  // grows without moving what it holds
  tables.push_back(jorv::hub::hub_permissions(website_origin));
  const auto* grant = tables.back().find("opener", "open_url", "main", true);
  // The verdict below knows the scope as the hub grants it; a new pattern must be added there.
  if (!grant || !grant->scope || grant->scope->deny.size() != 0 || grant->scope->allow.size() != 2 ||
      grant->scope->allow[0] != website_origin + "/*" || grant->scope->allow[1] != "http://127.0.0.1:*/*") {
    std::fprintf(stderr, "the hub's open_url scope changed; update the fuzz target's verdict\n");
    std::abort();
  }
  return *grant->scope;
}

Table* tables() {
  static Table t[2] = {{"https://corvilane.com", "corvilane.com", 443},
                       {"https://127.0.0.1:47443", "127.0.0.1", 47443}};
  static const bool ready = [] {
    for (auto& table : t) table.scope = &open_url_scope(table.website_origin);
    return true;
  }();
  (void)ready;
  return t;
}

bool in_scope(const Table& table, const WhatwgOrigin& o) {
  if (o.outcome != WhatwgOrigin::Outcome::kParsed) return false;
  return (o.scheme == "https" && o.host == table.host && o.port == table.port) ||
         (o.scheme == "http" && o.host == "127.0.0.1");
}

bool strictly_refused(std::string_view url, const WhatwgOrigin& o) {
  if (!jorv::text::is_valid_utf8(url) || o.outcome == WhatwgOrigin::Outcome::kUnsupported) return true;
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto origin = jorv::fuzz::whatwg_origin(url);
  for (int i = 0; i < 2; ++i) {
    const auto& table = tables()[i];
    const auto admitted = table.scope->admit(url);
    if (admitted) {
      if (!in_scope(table, origin)) finding("admitted a URL whose origin is outside the scope", url);
      const auto again = jorv::fuzz::whatwg_origin(*admitted);
      if (again.scheme != origin.scheme || again.host != origin.host || again.port != origin.port)
        finding("the admitted form names another origin", url);
      if (table.scope->admit(*admitted) != admitted) finding("the admitted form is not admitted as itself", url);
    } else if (in_scope(table, origin) && !strictly_refused(url, origin)) {
      finding("refused a URL inside the scope", url);
    }
  }
  return 0;
}
