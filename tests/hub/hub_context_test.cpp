/*
 * Checks that build_hub_context turns a list of embedded assets and an RGBA icon into a hub
 * context. That context carries the identity, one window, the content security policy, the updater
 * settings, the permission table, the icon and the assets. The fixture installs a fixed build
 * configuration before each test, so the expected CSP image source, updater endpoint and opener
 * scope all follow from the origin it sets. The second test only checks that an icon of the wrong
 * size is refused.
 */
#include "hub/hub_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/build_config.hpp"

namespace jorv::hub {
namespace {

class HubContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every expectation below assumes exactly this configuration. Changing the origin or update
    // key changes the expected CSP, endpoint, updater key and opener scope.
    install_build_config({.website_origin = "https://corvilane.example",
                          .release_key = "",
                          .update_pubkey = "UFVCS0VZ",
                          .extra_ca_file = "",
                          .dev_build = false});
  }
  // 32 × 32 pixels at four bytes each is 4096 bytes, the size later checked on icon.rgba.
  std::vector<std::uint8_t> icon_ = std::vector<std::uint8_t>(32 * 32 * 4, 0x7f);
};

TEST_F(HubContextTest, CarriesTheCompiledInConfiguration) {
  // An asset with null data and zero size is enough here; only its path is checked to come
  // through.
  const shell::EmbeddedAsset files[] = {{"/index.html", "text/html", nullptr, 0}};
  auto context = build_hub_context(files, icon_);
  // The error is streamed so a refused context shows its reason instead of only failing the
  // assertion.
  ASSERT_TRUE(context) << context.error();

  EXPECT_EQ(context->identity.product_name, "JORV Hub");
  EXPECT_EQ(context->identity.identifier, "com.corvilane.jorvhub");
  // The version the page reads (app|version) and the updater compares is the project's.
  EXPECT_EQ(std::string(kHubVersion), JORV_PROJECT_VERSION);
  EXPECT_EQ(context->identity.version, JORV_PROJECT_VERSION);
  // The package version is compared after to_string, so it must round-trip to the same text as the
  // project version.
  EXPECT_EQ(context->package.version.to_string(), JORV_PROJECT_VERSION);
  EXPECT_EQ(context->package.authors, "Corvilane");

  ASSERT_EQ(context->windows.size(), 1u);
  const auto& window = context->windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "JORV Hub");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(std::make_pair(window.width, window.height), std::make_pair(1420, 900));
  EXPECT_EQ(std::make_pair(window.min_width, window.min_height), std::make_pair(920, 650));
  EXPECT_FALSE(window.decorations);
  EXPECT_FALSE(window.centered);
  EXPECT_TRUE(window.resizable);
  EXPECT_FALSE(window.zoom_hotkeys);
  EXPECT_EQ(window.background.red, 13);
  EXPECT_EQ(window.background.green, 13);
  EXPECT_EQ(window.background.blue, 14);
  EXPECT_EQ(window.background.alpha, 255);

  EXPECT_EQ(context->content_security_policy,
            "default-src 'self'; connect-src ipc:; img-src 'self' asset: data: https://corvilane.example; "
            "style-src 'self' 'unsafe-inline'; font-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'");

  EXPECT_EQ(context->updater.endpoints,
            std::vector<std::string>{"https://corvilane.example/downloads/jorv-hub/stable/latest.json"});
  EXPECT_EQ(context->updater.pubkey, "UFVCS0VZ");
  EXPECT_TRUE(context->updater.require_signed_version);
  EXPECT_EQ(context->updater.install_mode, "passive");
  EXPECT_FALSE(context->updater.insecure_transport || context->updater.accept_invalid_certificates ||
               context->updater.accept_invalid_hostnames || context->updater.allow_downgrades);

  // The same count of 102 is expected from hub_permissions directly, so the context must embed
  // that table unchanged.
  EXPECT_EQ(context->permissions.grants.size(), 102u);
  const auto* open_url = context->permissions.find("opener", "open_url", "main", true);
  ASSERT_TRUE(open_url && open_url->scope);
  EXPECT_TRUE(open_url->scope->allows("https://corvilane.example/account"));

  EXPECT_EQ(context->icon.width, 32);
  EXPECT_EQ(context->icon.rgba.size(), 4096u);
  ASSERT_EQ(context->assets.size(), 1u);
  EXPECT_EQ(context->assets.front().path, "/index.html");
}

TEST_F(HubContextTest, RefusesAnIconOfTheWrongSize) {
  std::vector<std::uint8_t> small(16 * 16 * 4);
  // 16 × 16 × 4 is 1024 bytes rather than 4096, and the context is refused even with an empty
  // asset list.
  EXPECT_FALSE(build_hub_context({}, small));
}

}  // namespace
}  // namespace jorv::hub
