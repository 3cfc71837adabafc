#include "common/text.hpp"

#include <gtest/gtest.h>

namespace jorv::text {
namespace {

TEST(Utf8, ValidityAndLossyRepair) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const Case cases[] = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xE2\x82", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},        // truncated
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

TEST(Utf16, RoundTripAndUnpairedSurrogates) {
  const std::string text = "A\xC3\xA9\xF0\x9F\x98\x80";
  const auto u16 = utf8_to_utf16(text);
  ASSERT_TRUE(u16);
  EXPECT_EQ(*u16, std::u16string(u"A\u00E9\U0001F600"));
  EXPECT_EQ(utf16_to_utf8(*u16), text);
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), std::nullopt);
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00), u'a'}), std::nullopt);
  EXPECT_EQ(utf8_to_utf16("\xFF"), std::nullopt);

  EXPECT_EQ(utf16le_bytes(u"{\u00E9"), std::string("{\0\xE9\0", 4));
  EXPECT_EQ(from_utf16le_bytes(std::string("{\0\xE9\0", 4)), std::u16string(u"{\u00E9"));
  EXPECT_EQ(from_utf16le_bytes(std::string("{\0\xE9", 3)), std::nullopt);
}

TEST(WhiteSpace, TrimsEveryWhiteSpaceCharacterOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\n name \xC2\xA0"), "name");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80\xE2\x80\xA8x y\xE2\x80\x8A"), "x y");
  EXPECT_EQ(trim_white_space(" \t "), "");
  // U+200B ZERO WIDTH SPACE has no White_Space property.
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
}

}  // namespace
}  // namespace jorv::text
