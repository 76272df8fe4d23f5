/*
 * Checks which curl outputs count as proof of Internet access, by protocol version and status
 * code.
 */
#include "app/internet_probe.h"

#include <gtest/gtest.h>

namespace {

TEST(InternetProbeTest, OnlyHttp11AnswersWith301Or302Or200Count) {
  // Redirects count as answers, but other success codes such as 204 do not. A 200 is refused when
  // the version is not HTTP/1.1.
  struct Case {
    const char* output;
    bool accepted;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nServer: x\r\n", true},
      {"HTTP/1.1 301 Moved Permanently\r\n", true},
      {"HTTP/1.1 302 Found\r\n", true},
      {"HTTP/1.1 404 Not Found\r\n", false},
      {"HTTP/1.1 204 No Content\r\n", false},
      {"HTTP/2 200\r\n", false},
      {"HTTP/1.0 200 OK\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HoldsAcceptedStatusLine(c.output), c.accepted) << c.output;
}

}  // namespace
