/*
 * Tests hub_permissions, the permission table granted to hub pages, and shell::matches_pattern,
 * which matches window labels. The table must hold 102 distinct area|operation grants, each
 * limited to the main window and the embedded page, with exactly one carrying a scope. Lookups
 * through find are checked by operation, window label and page kind. The single scoped grant,
 * opener|open_url, is checked URL by URL for a given website origin.
 */
#include "hub/permissions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace jorv::hub {
namespace {

TEST(PagePermissions, GrantsTheFixedSetToTheMainWindowOnly) {
  auto table = hub_permissions("https://corvilane.com");
  EXPECT_EQ(table.grants.size(), 102u);
  std::set<std::string> names;
  int scoped = 0;
  for (const auto& grant : table.grants) {
    // Keying by area|operation makes the set size equal the grant count only when no pair repeats.
    names.insert(grant.area + "|" + grant.operation);
    EXPECT_EQ(grant.window_pattern, "main");
    EXPECT_TRUE(grant.embedded_page_only);
    // has_value() adds 0 or 1, so scoped counts grants carrying a scope; the single one is
    // open_url's.
    scoped += grant.scope.has_value();
  }
  EXPECT_EQ(names.size(), 102u) << "no operation is granted twice";
  EXPECT_EQ(scoped, 1);

  for (const char* granted : {"window|minimize", "window|toggle_maximize", "window|close", "window|start_dragging",
                              "window|internal_toggle_maximize", "window|is_maximized", "app|version", "event|listen",
                              "event|unlisten", "dialog|open", "opener|open_url", "updater|check",
                              "updater|download_and_install", "resources|close", "path|resolve_directory"})
    EXPECT_TRUE(names.count(granted)) << granted;
  // Refused samples include window setters, message and save dialogs, path opening and shell
  // execution.
  for (const char* refused : {"window|set_size", "window|set_title", "window|maximize", "window|set_decorations",
                              "window|set_position", "dialog|message", "dialog|ask", "dialog|confirm", "dialog|save",
                              "opener|open_path", "opener|reveal_item_in_dir", "shell|execute"})
    EXPECT_FALSE(names.count(refused)) << refused;
}

TEST(PagePermissions, MatchesWindowLabelAndPage) {
  auto table = hub_permissions("https://corvilane.com");
  // find takes area, operation, window label and whether the page is the embedded one. The label
  // "main2" failing shows the label is matched whole, not by prefix.
  EXPECT_NE(table.find("window", "minimize", "main", true), nullptr);
  EXPECT_EQ(table.find("window", "minimize", "other", true), nullptr);
  EXPECT_EQ(table.find("window", "minimize", "main2", true), nullptr);
  EXPECT_EQ(table.find("window", "minimize", "main", false), nullptr) << "a remote page gets nothing";
  EXPECT_EQ(table.find("window", "set_size", "main", true), nullptr);
}

struct UrlCase {
  const char* url;
  bool allowed;
};

// Builds a table for the origin, looks up the open_url grant and checks each URL against its
// scope. The origin and URL are streamed so a failing case is identifiable.
void expect_scope(const char* origin, std::initializer_list<UrlCase> cases) {
  auto table = hub_permissions(origin);
  const auto* grant = table.find("opener", "open_url", "main", true);
  ASSERT_TRUE(grant && grant->scope);
  for (const auto& c : cases) EXPECT_EQ(grant->scope->allows(c.url), c.allowed) << origin << " : " << c.url;
}

TEST(OpenerScope, AllowsTheWebsiteAndLoopbackHttpOnly) {
  expect_scope("https://corvilane.com",
               {
                   {"https://corvilane.com/account", true},
                   {"https://corvilane.com", true},
                   {"https://corvilane.com/apps?id=1#top", true},
                   {"HTTPS://CORVILANE.COM/x", true},
                   {"https://corvilane.com:443/x", true},
                   {"http://corvilane.com/x", false},
                   {"https://corvilane.com:8443/x", false},
                   {"https://www.corvilane.com/x", false},
                   {"https://corvilane.com.evil.example/x", false},
                   {"https://corvilane.com@evil.example/x", false},
                   // As a browser reads them: a backslash ends the authority.
                   {"https://evil.example\\@corvilane.com/", false},
                   {"https://evil.example\\.corvilane.com/", false},
                   {"https:\\\\corvilane.com\\account", true},
                   {"https:corvilane.com/account", true},
                   {"https://user@corvilane.com/", true},
                   {"https://corvilane.com%2F@evil.example/", false},
                   {"https://evil.example%2F@corvilane.com/", true},
                   {"https://%63orvilane.com/", true},
                   {"https://corvilane.com /", false},
                   {" https://corvilane.com/", false},
                   {"https://corvilane.com/\n", false},
                   {"https://corvilane.com/a\tb", false},
                   {"https://corvilane.com/\x7f", false},
                   {"https://evil.example/?next=https://corvilane.com/", false},
                   {"https://evil.example/https://corvilane.com/", false},
                   {"http://127.0.0.1:5173/callback", true},
                   {"http://127.0.0.1/", true},
                   {"http://127.0.0.1:1/a/b?c=d", true},
                   {"http://127.0.0.1:80@evil.example/", false},
                   {"http://127.0.0.1\\@evil.example/", true},  // opens 127.0.0.1 with the path /@evil.example/
                   {"http://0x7f.1:5173/", true},
                   {"http://2130706433/", true},
                   {"http://127.0.0.1.evil.example/", false},
                   {"http://localhost:5173/", false},
                   {"https://127.0.0.1:5173/", false},
                   {"http://127.0.0.2:5173/", false},
                   {"mailto:help@corvilane.com", false},
                   {"tel:+15550100", false},
                   {"file:///etc/passwd", false},
                   {"javascript:alert(1)", false},
                   {"not a url", false},
                   {"", false},
               });
  // With an explicit port in the origin only that port matches; the default-port URL is refused.
  expect_scope("https://127.0.0.1:47443", {
                                              {"https://127.0.0.1:47443/account", true},
                                              {"https://127.0.0.1:47444/account", false},
                                              {"https://127.0.0.1/account", false},
                                          });
}

TEST(WindowPattern, StarMatchesAnyRun) {
  // A pattern without '*' must equal the label exactly.
  EXPECT_TRUE(shell::matches_pattern("main", "main"));
  // A star also matches an empty run.
  EXPECT_TRUE(shell::matches_pattern("*", ""));
  EXPECT_TRUE(shell::matches_pattern("ma*n", "maXYZn"));
  // The first star takes "xx", then "a", the second star takes "xxa", then "b" ends the label.
  EXPECT_TRUE(shell::matches_pattern("*a*b", "xxaxxab"));
  EXPECT_FALSE(shell::matches_pattern("main", "mainx"));
  // The pattern must consume the whole label, so trailing text after the final literal fails.
  EXPECT_FALSE(shell::matches_pattern("ma*n", "mainx"));
}

}  // namespace
}  // namespace jorv::hub
