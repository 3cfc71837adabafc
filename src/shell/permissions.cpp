/*
 * PermissionTable::find picks the first grant that matches area, operation, page origin and window
 * label. UrlScope::admit checks a URL against deny and then allow patterns. Both rest on
 * matches_pattern, a glob where only "*" is special and all other characters compare exactly. URL
 * patterns are split into scheme, host, port and path and matched part by part, so a "*" cannot
 * run from one part into another.
 */
#include "shell/permissions.hpp"

#include "common/text.hpp"
#include "shell/web_url.hpp"

namespace jorv::shell {

bool matches_pattern(std::string_view pattern, std::string_view text) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // Trace of "a*c" against "abbc": "a" matches, and "*" records star 1 and mark 1. "c" then
    // fails on "b" twice, each time retrying one text character later, and finally matches the
    // last "c", so the result is true.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty rest, so "abc*" matches "abc"; an empty pattern matches only
  // empty text.
  return p == pattern.size();
}

namespace {

struct UrlParts {
  std::string scheme, host, port, path;
};

std::string default_port(const std::string& scheme) {
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return "";
}

// A pattern is written as scheme "://" host [":" port] path; its parts keep their "*".
std::optional<UrlParts> split_pattern(std::string_view pattern) {
  auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts parts{text::ascii_lower(pattern.substr(0, sep)), "", "", ""};
  auto rest = pattern.substr(sep + 3);
  auto slash = rest.find('/');
  auto authority = rest.substr(0, slash);
  parts.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  auto colon = authority.rfind(':');
  parts.host = text::ascii_lower(authority.substr(0, colon));
  parts.port = colon == std::string_view::npos ? default_port(parts.scheme) : std::string(authority.substr(colon + 1));
  return parts;
}

// The parts a pattern is matched against, taken from the URL as a browser reads it.
UrlParts url_parts(const WebUrl& url) {
  UrlParts p{url.scheme, url.host, std::to_string(url.effective_port()), url.path};
  // The query joins the path, so a path pattern ending in "*" also covers any query.
  if (url.query) p.path += "?" + *url.query;
  return p;
}

bool matches_url(std::string_view pattern, const UrlParts& url) {
  auto p = split_pattern(pattern);
  return p && matches_pattern(p->scheme, url.scheme) && matches_pattern(p->host, url.host) &&
         matches_pattern(p->port, url.port) && matches_pattern(p->path, url.path);
}

}  // namespace

std::optional<std::string> UrlScope::admit(std::string_view url) const {
  const auto web_url = parse_web_url(url);
  if (!web_url) return std::nullopt;
  const auto parts = url_parts(*web_url);
  // Deny is checked first, so a URL in both lists is refused. An unparsable URL, or one that
  // matches no allow pattern, is refused too.
  for (const auto& d : deny)
    if (matches_url(d, parts)) return std::nullopt;
  for (const auto& a : allow)
    if (matches_url(a, parts)) return web_url->serialize();
  return std::nullopt;
}

bool UrlScope::allows(std::string_view url) const { return admit(url).has_value(); }

const Grant* PermissionTable::find(std::string_view area, std::string_view operation, std::string_view window_label,
                                   bool from_embedded_page) const {
  for (const auto& grant : grants) {
    // Area and operation compare exactly and only the window label is a pattern; grant order
    // decides which of several matches is returned.
    if (grant.area != area || grant.operation != operation) continue;
    if (grant.embedded_page_only && !from_embedded_page) continue;
    if (matches_pattern(grant.window_pattern, window_label)) return &grant;
  }
  return nullptr;
}

std::string permission_error(std::string_view area, std::string_view operation) {
  return std::string(area) + "." + std::string(operation) + " not allowed";
}

std::string scope_error(std::string_view area, std::string_view operation, std::string_view url) {
  return std::string(area) + "." + std::string(operation) + " not allowed for " + std::string(url);
}

}  // namespace jorv::shell
