#include "shell/permissions.hpp"

#include <glib.h>

namespace jorv::shell {

bool matches_pattern(std::string_view pattern, std::string_view text) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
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
  return p == pattern.size();
}

namespace {

struct UrlParts {
  std::string scheme, host, port, path;
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string default_port(const std::string& scheme) {
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return "";
}

// A pattern is written as scheme "://" host [":" port] path; its parts keep their "*".
std::optional<UrlParts> split_pattern(std::string_view pattern) {
  auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts parts{lower(std::string(pattern.substr(0, sep))), "", "", ""};
  auto rest = pattern.substr(sep + 3);
  auto slash = rest.find('/');
  auto authority = rest.substr(0, slash);
  parts.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  auto colon = authority.rfind(':');
  parts.host = lower(std::string(authority.substr(0, colon)));
  parts.port = colon == std::string_view::npos ? default_port(parts.scheme) : std::string(authority.substr(colon + 1));
  return parts;
}

std::optional<UrlParts> parse_url(std::string_view url) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::optional<UrlParts> parts;
  if (const char* host = g_uri_get_host(uri); host != nullptr && *host != '\0') {
    UrlParts p{lower(g_uri_get_scheme(uri)), lower(host), "", g_uri_get_path(uri)};
    int port = g_uri_get_port(uri);
    p.port = port < 0 ? default_port(p.scheme) : std::to_string(port);
    if (p.path.empty()) p.path = "/";
    if (const char* query = g_uri_get_query(uri)) p.path += std::string("?") + query;
    parts = std::move(p);
  }
  g_uri_unref(uri);
  return parts;
}

bool matches_url(std::string_view pattern, const UrlParts& url) {
  auto p = split_pattern(pattern);
  return p && matches_pattern(p->scheme, url.scheme) && matches_pattern(p->host, url.host) &&
         matches_pattern(p->port, url.port) && matches_pattern(p->path, url.path);
}

}  // namespace

bool UrlScope::allows(std::string_view url) const {
  auto parts = parse_url(url);
  if (!parts) return false;
  for (const auto& d : deny)
    if (matches_url(d, *parts)) return false;
  for (const auto& a : allow)
    if (matches_url(a, *parts)) return true;
  return false;
}

const Grant* PermissionTable::find(std::string_view area, std::string_view operation, std::string_view window_label,
                                   bool from_embedded_page) const {
  for (const auto& grant : grants) {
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
