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

TEST(Utf16le, RoundTripAndInvalidInput) {
  const std::string text = "{\xC3\xA9\xF0\x9F\x98\x80";
  const std::string bytes("{\0\xE9\0\x3D\xD8\x00\xDE", 8);
  EXPECT_EQ(utf8_to_utf16le<std::string>(text), bytes);
  EXPECT_EQ(utf16le_to_utf8<std::string>(bytes), text);
  EXPECT_EQ(utf8_to_utf16le<std::string>("\xFF"), std::nullopt);
  EXPECT_EQ(utf16le_to_utf8<std::string>(std::string("{\0\xE9", 3)), std::nullopt);          // odd byte count
  EXPECT_EQ(utf16le_to_utf8<std::string>(std::string("\x00\xD8", 2)), std::nullopt);        // lone high surrogate
  EXPECT_EQ(utf16le_to_utf8<std::string>(std::string("\x00\xDC\x61\x00", 4)), std::nullopt);  // lone low surrogate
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
