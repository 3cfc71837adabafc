#pragma once
// The page permissions: which shell operations the page of a window may call, enforced
// on every such call before it runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace jorv::shell {

// URL patterns such as "https://example.com/*" or "http://127.0.0.1:*/*", where "*" stands for
// any run of characters. The URL is read as a browser reads it (shell/web_url.hpp) and each
// part (scheme, host, port, path with query) is matched on its own, so text in the user
// information or the path cannot pose as the host.
struct UrlScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;

  // The URL in the written form that was checked, when the scope allows it. Only this
  // form may be handed on: it is the one the check is true for.
  std::optional<std::string> admit(std::string_view url) const;
  bool allows(std::string_view url) const;
};

struct Grant {
  std::string area;            // "window", "opener", ...
  std::string operation;       // "minimize", "open_url", ...
  std::string window_pattern;  // "*" wildcards, matched against the window label
  bool embedded_page_only = true;
  std::optional<UrlScope> scope;
};

struct PermissionTable {
  std::vector<Grant> grants;

  // The grant for this operation from this window, or nullptr. A grant limited to the
  // embedded page never matches a call from any other page.
  const Grant* find(std::string_view area, std::string_view operation, std::string_view window_label,
                    bool from_embedded_page) const;
};

bool matches_pattern(std::string_view pattern, std::string_view text);

// The shell's refusal of an operation without a grant, and of a URL outside the scope.
std::string permission_error(std::string_view area, std::string_view operation);
std::string scope_error(std::string_view area, std::string_view operation, std::string_view url);

}  // namespace jorv::shell
