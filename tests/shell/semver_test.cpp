#include "shell/semver.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace jorv::shell {
namespace {

TEST(SemanticVersion, ParsesValidTextAndWritesItBack) {
  for (const char* text : {"0.2.7", "1.0.0-alpha.1", "1.0.0-rc.1+build.5", "10.20.30", "1.0.0-x-y-z.--"}) {
    auto v = parse_semantic_version(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->to_string(), text);
  }
  auto v = parse_semantic_version("0.2.7");
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 7u);
}

TEST(SemanticVersion, RefusesMalformedText) {
  for (const char* text : {"", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.x",
                           "1.2.3-a..b", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semantic_version(text)) << text;
}

TEST(SemanticVersion, OrdersByPrecedence) {
  std::vector<const char*> ascending = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                        "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                        "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                                        "1.1.0",       "2.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = *parse_semantic_version(ascending[i]);
    auto b = *parse_semantic_version(ascending[i + 1]);
    EXPECT_LT(compare(a, b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare(b, a), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(compare(*parse_semantic_version("1.0.0+a"), *parse_semantic_version("1.0.0+b")), 0);
}

}  // namespace
}  // namespace jorv::shell
