/*
 * Builds the page's permission table from a fixed list of shell areas and their operations, all
 * granted to the window labelled main. Only opener's open_url gets a URL scope, limited to the
 * website origin and to local http on any port.
 */
#include "hub/permissions.hpp"

#include <initializer_list>
#include <string>

namespace jorv::hub {
namespace {

// One area with the operations granted in it; an area may appear in more than one entry, as window
// does, and its grants are simply appended.
struct AreaGrants {
  std::string_view area;
  std::initializer_list<std::string_view> operations;
};

// The default sets of the nine core areas, then the operations granted one by one.
constexpr std::string_view kWindowLabel = "main";

// The order of this list is the order of the grants in the table.
const std::initializer_list<AreaGrants> kGrants = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "shell_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title"}},
    {"window", {"close", "minimize", "start_dragging", "toggle_maximize"}},
    {"dialog", {"open"}},
    {"opener", {"open_url"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
};

}  // namespace

// Each pair becomes one grant, e.g. ("event", "emit") gives area event, operation emit, window
// main, the flag set to true and an empty scope.
shell::PermissionTable hub_permissions(std::string_view website_origin) {
  shell::PermissionTable table;
  for (const auto& area : kGrants)
    for (auto operation : area.operations)
      table.grants.push_back({std::string(area.area), std::string(operation), std::string(kWindowLabel), true, {}});
  // Scoping runs as a second pass over the finished list, so the list above stays plain pairs and
  // the scope applies wherever open_url appears.
  for (auto& grant : table.grants)
    if (grant.area == "opener" && grant.operation == "open_url")
      grant.scope = shell::UrlScope{{std::string(website_origin) + "/*", "http://127.0.0.1:*/*"}, {}};
  return table;
}

}  // namespace jorv::hub
