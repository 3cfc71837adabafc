/*
 * Checks the client configuration built from the saved folder settings: the command is the
 * launcher file beside the test binary, the argument list is fixed, and the allowed roots follow
 * the saved list. Whenever the settings file is missing, an entry has vanished or the storage
 * variable is unset, the configuration still succeeds, but with no roots.
 */
#include "mcp_settings/client_configuration.hpp"

#include <gtest/gtest.h>

#include "mcp_settings/settings.hpp"
#include "mcp_settings/temp_tree.hpp"

namespace jorv::mcp_settings {
namespace {

namespace fs = std::filesystem;

// Resolves the running binary through /proc/self/exe, so the expected command is the launcher's
// full path in that same directory, whatever the working directory is.
std::string expected_command() { return (fs::read_symlink("/proc/self/exe").parent_path() / "jorv-mcp").string(); }

TEST(McpClientConfiguration, NamesTheLauncherBesideTheHub) {
  jorv::testing::TempTree tree;
  const auto a = tree.folder("a");
  const auto b = tree.folder("b");
  const auto c = tree.folder("c");

  // No settings file yet: still a configuration, with no folders.
  auto config = mcp_client_configuration();
  ASSERT_TRUE(config) << config.error();
  EXPECT_TRUE(config->allowed_roots.empty());
  EXPECT_EQ(config->args, std::vector<std::string>{"lumenframe"});
  EXPECT_EQ(config->command, expected_command());

  ASSERT_TRUE(save_mcp_roots({b.string(), a.string(), c.string()}));
  config = mcp_client_configuration();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->allowed_roots, (std::vector<std::string>{b.string(), a.string(), c.string()}));
  // Keys come out in alphabetical order because nlohmann::json objects are sorted by default. The
  // roots keep their saved order b, a, c rather than being sorted.
  EXPECT_EQ(nlohmann::json(*config).dump(), R"({"allowed_roots":[")" + b.string() + R"(",")" + a.string() + R"(",")" +
                                                c.string() + R"("],"args":["lumenframe"],"command":")" +
                                                expected_command() + R"("})");

  // One folder gone: none are listed, not the two that remain.
  fs::remove(a);
  config = mcp_client_configuration();
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->allowed_roots.empty());

  // Unsetting the storage variable makes the settings path unavailable. The configuration still
  // reports success, with an empty root list instead of an error.
  tree.env().set(std::nullopt);
  config = mcp_client_configuration();
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->allowed_roots.empty());
}

}  // namespace
}  // namespace jorv::mcp_settings
