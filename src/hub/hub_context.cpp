/*
 * Builds the shell configuration of the hub from the build's website origin and the given assets
 * and icon. It fills in identity and package data, a single fixed-size borderless main window and
 * the page's Content-Security-Policy. It also sets the signed updater and the page permissions.
 */
#include "hub/hub_context.hpp"

#include "common/build_config.hpp"
#include "hub/permissions.hpp"

namespace jorv::hub {
namespace {
constexpr int kIconSide = 32;
}

// The website origin is allowed only as an image source; connections may go only to the command
// channel.
std::string content_security_policy(std::string_view website_origin) {
  // The shell's command channel is ipc: and its asset scheme asset:; it serves neither in
  // a local http form, so none is named.
  return "default-src 'self'; connect-src ipc:; img-src 'self' asset: data: " + std::string(website_origin) +
         "; style-src 'self' 'unsafe-inline'; font-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'";
}

Result<shell::HubContext> build_hub_context(shell::AssetTable assets, std::span<const std::uint8_t> icon_rgba) {
  auto version = shell::parse_semantic_version(kHubVersion);
  if (!version) return std::unexpected(version.error());
  // 32 x 32 pixels at 4 bytes each: exactly 4096 bytes are accepted, and the version is checked
  // before this.
  if (icon_rgba.size() != kIconSide * kIconSide * 4) return fail("the window icon is not 32 x 32 RGBA");

  const auto& origin = build_config().website_origin;
  shell::HubContext context;
  context.identity = {"JORV Hub", "jorv-hub", kHubVersion, "com.corvilane.jorvhub"};
  context.package = {"JORV Hub", *version, "Corvilane", "Corvilane software hub", "jorv-hub"};

  shell::WindowSettings window;
  window.label = "main";
  window.title = "JORV Hub";
  window.url = "index.html";
  window.width = 1420;
  window.height = 900;
  window.min_width = 920;
  window.min_height = 650;
  window.decorations = false;
  window.background = {13, 13, 14, 255};
  context.windows.push_back(std::move(window));

  context.content_security_policy = content_security_policy(origin);
  // Updates are looked up at one fixed path under the website origin and must carry a signed
  // version.
  context.updater.endpoints = {origin + "/downloads/jorv-hub/stable/latest.json"};
  context.updater.pubkey = build_config().update_pubkey;
  context.updater.require_signed_version = true;
  context.updater.install_mode = "passive";
  context.permissions = hub_permissions(origin);
  context.icon = {kIconSide, kIconSide, {icon_rgba.begin(), icon_rgba.end()}};
  context.assets = assets;
  return context;
}

}  // namespace jorv::hub
