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
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xE2\x82", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // truncated
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

TEST(Utf16le, RoundTripAndInvalidInput) {
  const std::string text = "{\xC3\xA9\xF0\x9F\x98\x80";
  const std::string bytes("{\0\xE9\0\x3D\xD8\x00\xDE", 8);
  EXPECT_EQ(utf8_to_utf16le<std::string>(text), bytes);
  EXPECT_EQ(utf16le_to_utf8<std::string>(bytes), text);
  EXPECT_EQ(utf8_to_utf16le<std::string>("\xFF"), std::nullopt);
  EXPECT_EQ(utf16le_to_utf8<std::string>(std::string("{\0\xE9", 3)), std::nullopt);           // odd byte count
  EXPECT_EQ(utf16le_to_utf8<std::string>(std::string("\x00\xD8", 2)), std::nullopt);          // lone high surrogate
  EXPECT_EQ(utf16le_to_utf8<std::string>(std::string("\x00\xDC\x61\x00", 4)), std::nullopt);  // lone low surrogate
}

TEST(Utf16, UnpairedSurrogatesAreReplacedOrCarriedThrough) {
  struct Case {
    std::u16string units;
    std::string lossy;  // U+FFFD for every unpaired surrogate
    std::string wtf8;   // the surrogate's own three bytes
  };
  const Case cases[] = {
      {u"C:\\Work", "C:\\Work", "C:\\Work"},
      {u"\u00E9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {std::u16string(u"x") + char16_t(0xD800) + u"y", "x\xEF\xBF\xBDy", "x\xED\xA0\x80y"},
      {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD", "\xED\xB0\x80"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD", "\xED\xB0\x80\xED\xA0\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_to_utf8_lossy(c.units), c.lossy);
    EXPECT_EQ(utf16_to_wtf8(c.units), c.wtf8);
    EXPECT_EQ(wtf8_to_utf16(c.wtf8), c.units);  // back without loss
    EXPECT_TRUE(is_valid_utf8(c.lossy));
    EXPECT_EQ(is_valid_utf8(c.wtf8), c.wtf8 == c.lossy);
  }
  // Bytes that are no code point at all read as U+FFFD.
  EXPECT_EQ(wtf8_to_utf16("a\xFF\xC3"), std::u16string(u"a\uFFFD\uFFFD"));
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
