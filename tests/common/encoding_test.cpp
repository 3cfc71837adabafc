#include "common/encoding.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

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
    EXPECT_EQ(base64_decode<std::vector<unsigned char>>(bad), std::nullopt) << bad;
  }
  // The same reading into another container (key material goes into a zeroizing one).
  EXPECT_EQ(base64_decode<std::vector<unsigned char>>("+/8="), (std::vector<unsigned char>{0xfb, 0xff}));
}

TEST(Base64Url, UnpaddedAndStrict) {
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode("-_8"), "\xfb\xff");
  EXPECT_EQ(base64url_decode(""), "");
  for (const char* bad : {"-_8=", "+/8", "Z", "-_9", "Zh", "ab cd"}) {
    EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
  }
}

TEST(Percent, DecodesTheWebsWayAndEncodesWhatItIsAsked) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"%41%2f%2F", "A//"}, {"%zz%4", "%zz%4"}, {"%%41", "%A"}, {"100%", "100%"}, {"%e2%82%AC", "\xe2\x82\xac"}}) {
    EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
  }
  EXPECT_EQ(percent_encode(std::string_view("a b/\xff", 5), [](unsigned char c) { return c == ' ' || c >= 0x80; }),
            "a%20b/%FF");
  EXPECT_EQ(hex_digit('f'), 15);
  EXPECT_EQ(hex_digit('F'), 15);
  EXPECT_EQ(hex_digit('g'), -1);
}

TEST(Hex, LowerCase) { EXPECT_EQ(hex_lower(std::string_view("\x00\xab\xff", 3)), "00abff"); }

}  // namespace
}  // namespace jorv::encoding
