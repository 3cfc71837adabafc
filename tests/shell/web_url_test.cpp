#include "shell/web_url.hpp"

#include <gtest/gtest.h>

namespace jorv::shell {
namespace {

struct Case {
  const char* in;
  const char* out;  // nullptr: refused
};

TEST(WebUrl, ReadAndWrittenAsABrowserDoes) {
  const Case cases[] = {
      // A backslash ends the authority and separates segments like "/".
      {"https://evil.example\\@corvilane.com/", "https://evil.example/@corvilane.com/"},
      {"https:\\\\corvilane.com\\a\\b", "https://corvilane.com/a/b"},
      {"https:corvilane.com/x", "https://corvilane.com/x"},
      {"https:///corvilane.com", "https://corvilane.com/"},
      // The user information ends at the last "@"; earlier ones are escaped.
      {"https://corvilane.com@evil.example/", "https://corvilane.com@evil.example/"},
      {"https://a@b@corvilane.com/", "https://a%40b@corvilane.com/"},
      {"https://user:pa:ss@corvilane.com", "https://user:pa%3Ass@corvilane.com/"},
      {"https://@corvilane.com", "https://corvilane.com/"},
      {"https://corvilane.com%2F@evil.example/", "https://corvilane.com%2F@evil.example/"},
      // Host: lower case, escapes decoded, numeric IPv4 forms written out.
      {"HTTPS://CORVILANE.COM/A", "https://corvilane.com/A"},
      {"https://%63orvilane.com/", "https://corvilane.com/"},
      {"http://0x7f.1:5173/", "http://127.0.0.1:5173/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"https://corvilane.com./", "https://corvilane.com./"},
      // Port: the default dropped, leading zeros read, empty allowed.
      {"https://corvilane.com:443/x", "https://corvilane.com/x"},
      {"https://corvilane.com:0443/x", "https://corvilane.com/x"},
      {"http://127.0.0.1:80/", "http://127.0.0.1/"},
      {"https://corvilane.com:/x", "https://corvilane.com/x"},
      {"https://corvilane.com:8443", "https://corvilane.com:8443/"},
      // Path: dot segments (also escaped ones) removed, unsafe characters escaped.
      {"https://corvilane.com/a/./b/../c", "https://corvilane.com/a/c"},
      {"https://corvilane.com/%2e%2E/x/.%2e/y/.", "https://corvilane.com/y/"},
      {"https://corvilane.com/../../..", "https://corvilane.com/"},
      {"https://corvilane.com/\"<>`{}^", "https://corvilane.com/%22%3C%3E%60%7B%7D%5E"},
      {"https://corvilane.com/\xC3\xA9?\xC3\xA9#\xC3\xA9", "https://corvilane.com/%C3%A9?%C3%A9#%C3%A9"},
      {"https://corvilane.com?q='\"x\\y", "https://corvilane.com/?q=%27%22x\\y"},
      {"https://corvilane.com/a?b?c#d#e`", "https://corvilane.com/a?b?c#d#e%60"},
      {"https://corvilane.com/%zz", "https://corvilane.com/%zz"},
      {"https://corvilane.com#", "https://corvilane.com/#"},
      {"https://corvilane.com?", "https://corvilane.com/?"},
      // Refused: control characters and white space anywhere, what a browser would fail,
      // and what is not taken here.
      {"https://corvilane.com/a b", nullptr},
      {" https://corvilane.com/", nullptr},
      {"https://corvilane.com/\t", nullptr},
      {"https://corvi\nlane.com/", nullptr},
      {"https://corvilane.com/\r", nullptr},
      {"https://corvilane.com/\x7F", nullptr},
      {"https://corvilane.com/\x01", nullptr},
      {"https://corvilane.com/\xC3", nullptr},
      {"https://evil.example%2Fcorvilane.com/", nullptr},
      {"https://evil%00.example/", nullptr},
      {"https://corvilane.com@/", nullptr},
      {"https://", nullptr},
      {"https:///", nullptr},
      {"https://:443/", nullptr},
      {"https://corvilane.com:99999/", nullptr},
      {"https://corvilane.com:8a/", nullptr},
      {"http://1.2.3.4.5/", nullptr},
      {"http://256.0.0.1/", nullptr},
      {"http://1.2.3.08/", nullptr},
      {"http://example.1/", nullptr},
      {"https://[::1]/", nullptr},
      {"https://b\xC3\xBC"
       "cher.example/",
       nullptr},
      {"https://xn--bcher-kva.example/", nullptr},
      {"ftp://corvilane.com/", nullptr},
      {"mailto:help@corvilane.com", nullptr},
      {"javascript:alert(1)", nullptr},
      {"1https://corvilane.com/", nullptr},
      {"//corvilane.com/", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto url = parse_web_url(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(url) << c.in << " -> " << url->serialize();
    } else {
      ASSERT_TRUE(url) << c.in;
      EXPECT_EQ(url->serialize(), c.out) << c.in;
      // The written form reads back as itself.
      EXPECT_EQ(parse_web_url(url->serialize()).value().serialize(), c.out) << c.in;
    }
  }
}

TEST(WebUrl, PartsAndTheEffectivePort) {
  const auto url = parse_web_url("http://u:p@0x7f.0.0.1:5173/a/../b?c=d#e");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "127.0.0.1");
  EXPECT_EQ(url->effective_port(), 5173);
  EXPECT_EQ(url->path, "/b");
  EXPECT_EQ(url->query, "c=d");
  EXPECT_EQ(url->fragment, "e");
  EXPECT_EQ(parse_web_url("https://corvilane.com/")->effective_port(), 443);
  EXPECT_EQ(parse_web_url("http://corvilane.com/")->effective_port(), 80);
  EXPECT_FALSE(parse_web_url("https://corvilane.com/")->query);
}

}  // namespace
}  // namespace jorv::shell
