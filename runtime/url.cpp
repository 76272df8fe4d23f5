/*
 * Works on a shortened, lower-cased copy of the URL and cuts it from left to right: scheme, host,
 * optional port, path. Each step starts where the one before it stopped, so their order is fixed.
 * Scheme and port hold the http defaults until a known prefix or an explicit port replaces them.
 */
#include "runtime/url.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kUrlCapacity = 255;
constexpr size_t kPortTextCapacity = 63;
constexpr long kHighestPort = 65535;

struct KnownScheme {
  const char* prefix;
  int32_t default_port;
};

constexpr KnownScheme kKnownSchemes[] = {
    {"http://", 80},
    {"https://", 443},
    {"mqtt://", 443},
};

std::string NormalisedUrl(const std::string& url) {
  std::string work = url.substr(0, kUrlCapacity);
  for (char& c : work) {
    c = c == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
  }
  return work;
}

// Port text as atoi reads it (leading digits); anything outside 1-65535 is refused.
bool ParsePort(const std::string& text, int32_t* port) {
  // Text without leading digits gives 0 and an overlong number saturates, so the range check
  // refuses both; "80abc" gives 80. The port is written only on success.
  const long long value = strtoll(text.c_str(), nullptr, 10);
  if (value < 1 || value > kHighestPort) return false;
  *port = static_cast<int32_t>(value);
  return true;
}

}  // namespace

int32_t ParseUrl(const std::string& url, UrlParts* parts) {
  *parts = UrlParts();
  const std::string work = NormalisedUrl(url);
  size_t host_start = 0;
  parts->scheme = "http://";
  parts->port = 80;
  bool known = false;
  for (const KnownScheme& scheme : kKnownSchemes) {
    if (work.compare(0, strlen(scheme.prefix), scheme.prefix) == 0) {
      parts->scheme = scheme.prefix;
      parts->port = scheme.default_port;
      host_start = strlen(scheme.prefix);
      known = true;
      break;
    }
  }
  if (!known && work.find("://") != std::string::npos) return kUrlUnknownScheme;

  const size_t host_end = work.find_first_of("/:", host_start);
  parts->host = work.substr(host_start, host_end == std::string::npos ? std::string::npos
                                                                      : host_end - host_start);
  if (parts->host.empty()) return kUrlEmptyHost;
  if (parts->host.size() > kUrlHostCapacity) parts->host.resize(kUrlHostCapacity);
  if (host_end == std::string::npos) return kUrlOk;

  size_t path_slash = host_end;
  if (work[host_end] == ':') {
    path_slash = work.find('/', host_end + 1);
    const size_t port_end = path_slash == std::string::npos ? work.size() : path_slash;
    const size_t port_length = std::min(port_end - host_end - 1, kPortTextCapacity);
    if (!ParsePort(work.substr(host_end + 1, port_length), &parts->port)) return kUrlBadPort;
  }
  if (path_slash != std::string::npos) parts->path = work.substr(path_slash + 1);
  return kUrlOk;
}
