#pragma once
// The application's compiled-in configuration as the shell takes it over when it builds
// the application: identity, the one window, the page policy, the self-update settings,
// package information, the page permissions, the window icon and the embedded page files.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/permissions.hpp"
#include "shell/semver.hpp"

namespace jorv::shell {

struct Identity {
  std::string product_name;  // "JORV Hub"
  std::string program_name;  // "jorv-hub"
  std::string version;       // the project version, "MAJOR.MINOR.PATCH"
  std::string identifier;    // "com.corvilane.jorvhub"
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowSettings {
  std::string label;  // matched by the permission table's window patterns
  std::string title;
  std::string url;  // a path of the embedded page files, without the leading "/"
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;  // 0: no minimum
  bool decorations = true;
  Rgba background;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focused = true, focusable = true;
  bool maximized = false, fullscreen = false, transparent = false, centered = false;
  bool always_on_top = false, always_on_bottom = false, skip_taskbar = false, content_protected = false;
  bool shadow = true;
  bool drag_drop = true;
  bool zoom_hotkeys = false, browser_extensions = false, incognito = false;
};

// Settings of the self-update component.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // release manifest URLs
  std::string pubkey;                  // Base64 of the Minisign public-key file
  bool require_signed_version = true;
  std::string install_mode;  // "passive"
  // Left off; stated so the component can refuse them.
  bool insecure_transport = false;
  bool accept_invalid_certificates = false;
  bool accept_invalid_hostnames = false;
  bool allow_downgrades = false;
};

struct WindowIcon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row
};

struct HubContext {
  Identity identity;
  PackageInfo package;
  std::vector<WindowSettings> windows;
  std::string content_security_policy;
  UpdaterSettings updater;
  PermissionTable permissions;
  WindowIcon icon;
  AssetTable assets;
};

}  // namespace jorv::shell
