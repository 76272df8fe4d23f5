/*
 * Feeds ParseUrl tables of good and bad addresses and checks the separated parts or the exact
 * error code.
 */
#include "runtime/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlTest, SplitsValidUrls) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int32_t port;
    const char* path;
  } cases[] = {
      {"HTTP://Host-A:81/PushData", "http://", "host-a", 81, "pushdata"},
      {"portal.example.com", "http://", "portal.example.com", 80, ""},
      {"https://h:8443/a/b", "https://", "h", 8443, "a/b"},
      {"https://h/", "https://", "h", 443, ""},
      {"mqtt://h", "mqtt://", "h", 443, ""},
      {"http:\\\\h\\Up\\Load", "http://", "h", 80, "up/load"},
      {"h:65535", "http://", "h", 65535, ""},
  };
  for (const Case& c : cases) {
    UrlParts parts;
    ASSERT_EQ(ParseUrl(c.url, &parts), kUrlOk) << c.url;
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

// A known scheme later in the text does not rescue an unknown one at the start. Ports must lie in
// 1 to 65535, and a colon with no digits after it is an error.
TEST(UrlTest, RefusesBadUrls) {
  struct Case {
    const char* url;
    int32_t expected;
  } cases[] = {
      {"ftp://x", kUrlUnknownScheme},
      {"ftp://a/http://b", kUrlUnknownScheme},
      {"http:///p", kUrlEmptyHost},
      {"", kUrlEmptyHost},
      {"https://:443/p", kUrlEmptyHost},
      {"http://h:0/p", kUrlBadPort},
      {"http://h:abc", kUrlBadPort},
      {"http://h:/p", kUrlBadPort},
      {"http://h:-80", kUrlBadPort},
      {"http://h:65536", kUrlBadPort},
      {"http://h:99999999999999999999999", kUrlBadPort},
  };
  for (const Case& c : cases) {
    UrlParts parts;
    EXPECT_EQ(ParseUrl(c.url, &parts), c.expected) << c.url;
  }
}

TEST(UrlTest, LongHostsAreCutToTheirCapacity) {
  UrlParts parts;
  ASSERT_EQ(ParseUrl("http://" + std::string(200, 'a') + ":81/p", &parts), kUrlOk);
  // Only the host is shortened; the port and path behind the 200 characters are still found.
  EXPECT_EQ(parts.host, std::string(kUrlHostCapacity, 'a'));
  EXPECT_EQ(parts.port, 81);
  EXPECT_EQ(parts.path, "p");
}

}  // namespace
