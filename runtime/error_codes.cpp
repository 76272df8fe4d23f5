/*
 * Maps portal result codes to display text. Known codes return string literals and leave the
 * buffer untouched; other codes are formatted into the caller's buffer, so that result lives only
 * as long as the buffer does.
 */
#include "runtime/error_codes.h"

#include <cstdio>

const char* PortalResultText(ErrorCode code, char* buffer, unsigned size) {
  switch (code) {
    case kOk: return "OK";
    case kErrPortalGeneral: return "General Server Error";
    case kErrPortalLogin: return "Username and/or password is not correct.";
    case kErrPortalNotRegistered: return "Device is not registered on the web portal.";
    case kErrPortalWrongAccount: return "Device is not under control of provided account.";
    case kErrPortalHttp500: return "Server HTTP Error 500. Server failure.";
    case kErrPortalRequestFailed: return "Request failed. Possible missing Internet connection.";
    case kErrPortalRedirected:
      return "Request redirected. Possible JSON data caused error on server or wrong URL/port.";
    default: break;
  }
  // Without a buffer the number is dropped; with a short one snprintf cuts the text and still
  // terminates it.
  if (buffer == nullptr || size == 0) return "Unknown error code.";
  snprintf(buffer, size, "Unknown error code. [%u]", static_cast<unsigned>(code));
  return buffer;
}
