// Splitting of the push and broker URLs into scheme, host, port and path.
//
// The whole URL is lower-cased (path included) and "\" counts as "/"; only
// the first 255 characters are looked at. The scheme is recognised only at
// the start: "http://" (port 80), "https://" and "mqtt://" (port 443); a URL
// without "://" is taken as an http host. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

struct UrlParts {
  std::string scheme;  // "http://", "https://" or "mqtt://"
  std::string host;    // at most kUrlHostCapacity characters
  int32_t port = 0;
  std::string path;    // without its leading "/"; empty when there is none
};

constexpr size_t kUrlHostCapacity = 127;

enum UrlResult : int32_t {
  kUrlOk = 0,
  kUrlUnknownScheme = 1,
  kUrlEmptyHost = 2,
  kUrlBadPort = 3,  // not a number from 1 to 65535
};

// Fills parts and returns a UrlResult; parts is meaningful only on kUrlOk.
int32_t ParseUrl(const std::string& url, UrlParts* parts);
