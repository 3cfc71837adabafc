/*
 * Tests the update manifest parser and the trusted-comment check. parse_update_manifest gives a
 * value that is true on success and otherwise carries one user-facing sentence in error() for each
 * kind of failure. trusted_comment_names_version decides whether a signature's trusted comment
 * names exactly the given version.
 */
#include "shell/updater/manifest.hpp"

#include <gtest/gtest.h>

namespace jorv::shell::updater {
namespace {

TEST(UpdateManifestTest, ReadsFieldsAndIgnoresUnknownKeys) {
  // Unknown keys such as extra are skipped, and a platform may leave out size. The build suffix
  // after + stays in version, while pre_release holds only rc.1.
  auto m = parse_update_manifest(R"({"version":"0.3.0-rc.1+b7","date":"2026-12-01T09:00:00Z","notes":"Faster.",
    "extra":[1],"platforms":{"linux-x86_64":{"url":"https://h/p","signature":"s","size":3},
                             "windows-x86_64":{"url":"https://h/w","signature":"t"}}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.3.0-rc.1+b7");
  EXPECT_EQ(m->semantic_version.pre_release, "rc.1");
  EXPECT_EQ(m->date, "2026-12-01T09:00:00Z");
  EXPECT_EQ(m->notes, "Faster.");
  ASSERT_EQ(m->platforms.size(), 2u);
  EXPECT_EQ(m->platforms.at("windows-x86_64").url, "https://h/w");

  // notes may be absent and then reads as empty, while an explicit null below is refused.
  auto minimal = parse_update_manifest(R"({"version":"1.0.0","platforms":{}})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->notes, "");
}

TEST(UpdateManifestTest, RefusesMalformedManifests) {
  // Each case breaks one rule: not JSON, not an object, no version or a non-string one, a version
  // without all three numbers or with a v prefix, platforms missing or not an object, a platform
  // without signature or with a non-string url, or a key given twice.
  const char* cases[] = {
      "",
      "<html>not json</html>",
      "[]",
      R"({"platforms":{}})",
      R"({"version":"1.0","platforms":{}})",
      R"({"version":"v1.0.0","platforms":{}})",
      R"({"version":1,"platforms":{}})",
      R"({"version":"1.0.0"})",
      R"({"version":"1.0.0","platforms":[]})",
      R"({"version":"1.0.0","notes":null,"platforms":{}})",
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":7,"signature":"s"}}})",
      R"({"version":"1.0.0","version":"2.0.0","platforms":{}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_update_manifest(text).error(), "The update manifest is not valid.");
  }
  // The notes string alone fills kMaxManifestBytes, so the surrounding JSON pushes the text past
  // the limit and it is refused for size rather than for form.
  std::string big = R"({"version":"1.0.0","platforms":{},"notes":")" + std::string(kMaxManifestBytes, 'x') + "\"}";
  EXPECT_EQ(parse_update_manifest(big).error(), "The update manifest is too large.");
}

TEST(UpdateManifestTest, TrustedCommentMustNameTheVersionOnce) {
  struct Case {
    const char* comment;
    bool names;
  } cases[] = {
      {"version:0.2.8", true},
      {"timestamp:1765000000\tfile:jorv-hub-setup\tversion:0.2.8", true},
      {"file:x version:0.2.8 platform:linux-x86_64", true},
      {"", false},
      {"timestamp:1765000000\tfile:jorv-hub-setup\thashed", false},
      {"version:0.2.9", false},
      {"version:0.2.8-rc.1", false},
      {"version:0.2.8x", false},
      {"myversion:0.2.8", false},
      {"version: 0.2.8", false},
      {"version:0.2.8 version:0.2.8", false},
      {"version:0.2.9 version:0.2.8", false},
  };
  // The field must read exactly version:0.2.8, at the start or after whitespace, ending at
  // whitespace or the end, and appear once. A longer value, a prefixed key, a space after the
  // colon, or a second version field, even an equal one, all give false.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(trusted_comment_names_version(c.comment, "0.2.8"), c.names);
  }
}

}  // namespace
}  // namespace jorv::shell::updater
