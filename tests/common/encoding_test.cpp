#include "common/encoding.hpp"

#include <gtest/gtest.h>

namespace jorv::encoding {
namespace {

TEST(Base64, StandardEncodingIsPaddedAndStrict) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64_decode("Zm8="), "fo");
  EXPECT_EQ(base64_decode("+/8="), "\xfb\xff");
  for (const char* bad : {"Zm8", "Zm9=", "Zg=", "Z===", "Zm=8", "Zm-_", "Zh==", "Zm9v\n"}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

TEST(Base64Url, UnpaddedAndStrict) {
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode("-_8"), "\xfb\xff");
  EXPECT_EQ(base64url_decode(""), "");
  for (const char* bad : {"-_8=", "+/8", "Z", "-_9", "Zh", "ab cd"}) {
    EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
  }
}

TEST(Hex, LowerCase) { EXPECT_EQ(hex_lower(std::string_view("\x00\xab\xff", 3)), "00abff"); }

}  // namespace
}  // namespace jorv::encoding
