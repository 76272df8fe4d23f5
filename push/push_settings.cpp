/*
 * Loads, converts and saves the push settings record as text lines of the form KEY = value.
 * LoadPushSettings lets LoadStoreFile hand the file's keys to the handlers in kKeys, which write
 * either straight into the caller's record or into a temporary PushFile. What PushFile collected
 * then decides whether the record is converted. Limits are applied after that, so they see
 * seconds, and the final values are logged last. SavePushSettings writes the current key names
 * only, so a file it wrote is not converted again on the next load.
 */
#include "push/push_settings.h"

#include <cstdio>
#include <string>

#include "app/key_value_file.h"
#include "app/password_mask.h"
#include "runtime/logger.h"

namespace {

constexpr char kFileName[] = "push_data_info.txt";
constexpr char kStore[] = "data push information";
constexpr char kDefaultUrl[] = "https://portal.corvanthe.com/pushdata";
constexpr int32_t kCurrentVersion = 2;
// The PROTOCOL value that selects https and port 443 as its default; any other value means http
// and port 80.
constexpr int32_t kSecureProtocol = 2;

// What a file names besides the record itself: its version and the server
// keys of version 1.
struct PushFile {
  // Not owned and without a default: it must be set before the handlers run, because they write
  // through it.
  PushSettings* settings;
  // Stays 1 when the file has no VERSION line.
  int32_t version = 1;
  // Set by any one of the three server keys, even if its value is empty or 0.
  bool legacy_seen = false;
  std::string legacy_address;
  int32_t legacy_port = 0;
  int32_t legacy_protocol = 0;
};

using Text = std::string;

// The server keys are only collected here, because the URL needs all three and they may come in
// any order. The other handlers store values unchecked; ApplyLimits corrects the ranges later.
const KeyHandler<PushFile> kKeys[] = {
    {"SRV_ADDR",
     [](PushFile* f, const Text& v) {
       f->legacy_seen = true;
       f->legacy_address = v;
     }},
    {"PORT",
     [](PushFile* f, const Text& v) {
       f->legacy_seen = true;
       f->legacy_port = ValueAsInt(v);
     }},
    {"PROTOCOL",
     [](PushFile* f, const Text& v) {
       f->legacy_seen = true;
       f->legacy_protocol = ValueAsInt(v);
     }},
    {"VERSION", [](PushFile* f, const Text& v) { f->version = ValueAsInt(v); }},
    {"SRV_URL1", [](PushFile* f, const Text& v) { CopyToField(f->settings->url1, v); }},
    {"SRV_URL2", [](PushFile* f, const Text& v) { CopyToField(f->settings->url2, v); }},
    {"LOGIN", [](PushFile* f, const Text& v) { CopyToField(f->settings->login, v); }},
    {"PASSWORD", [](PushFile* f, const Text& v) { CopyToField(f->settings->password, v); }},
    {"ENABLED", [](PushFile* f, const Text& v) { f->settings->enabled = ValueAsInt(v); }},
    {"FORMAT", [](PushFile* f, const Text& v) { f->settings->format = ValueAsInt(v); }},
    {"PERIOD", [](PushFile* f, const Text& v) { f->settings->period_s = ValueAsInt(v); }},
    {"OFFSET", [](PushFile* f, const Text& v) { f->settings->offset_s = ValueAsInt(v); }},
    {"MQTT_KEEP_ALIVE",
     [](PushFile* f, const Text& v) { f->settings->keep_alive_s = ValueAsInt(v); }},
};

struct HostAndPath {
  std::string host;
  std::string path;
};

// The host and path of a version 1 server address, split the way URLs are
// split everywhere in the service: lower-cased, "\" read as "/", an optional
// scheme, the host up to "/" or ":", an optional port, then the path.
HostAndPath SplitLegacyAddress(const std::string& address) {
  // Bounds the work and, through it, the length of the path that LegacyUrl has to fit into its
  // buffer.
  std::string url = address.substr(0, 255);
  for (char& c : url) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  size_t host_start = 0;
  if (url.find("http://") != std::string::npos) {
    host_start = 7;
  } else if (url.find("https://") != std::string::npos) {
    host_start = 8;
  } else if (url.find("mqtt://") != std::string::npos) {
    host_start = 7;
  } else if (url.find("://") != std::string::npos) {
    // Any other scheme yields an empty host and path.
    return HostAndPath();
  }
  HostAndPath parts;
  if (host_start > url.size()) return parts;
  size_t host_end = url.find_first_of("/:", host_start);
  if (host_end == std::string::npos) host_end = url.size();
  parts.host = url.substr(host_start, host_end - host_start).substr(0, 127);
  // Searching from the end of the host skips a port inside the address. "Srv:81/In" gives host
  // "srv" and path "in"; the 81 is dropped because the PORT key supplies the port.
  const size_t slash = url.find('/', host_end);
  if (slash != std::string::npos) parts.path = url.substr(slash + 1);
  return parts;
}

// Builds the full URL from the three server keys. With the scheme's default port the address is
// appended exactly as configured, case included; otherwise it is split and put together again with
// the port in the middle.
std::string LegacyUrl(const PushFile& file) {
  const bool secure = file.legacy_protocol == kSecureProtocol;
  const char* scheme = secure ? "https://" : "http://";
  if (file.legacy_port == (secure ? 443 : 80)) return scheme + file.legacy_address;
  const HostAndPath parts = SplitLegacyAddress(file.legacy_address);
  // Large enough for the longest result: 8 characters of scheme, 127 of host, 11 of port, 254 of
  // path, two separators and the terminator make 403.
  char url[512];
  snprintf(url, sizeof(url), "%s%s:%d/%s", scheme, parts.host.c_str(),
           static_cast<int>(file.legacy_port), parts.path.c_str());
  return url;
}

// Version 1 counted minutes. Saturates instead of overflowing.
int32_t MinutesToSeconds(int32_t minutes) {
  // The product is formed in 64 bits so that it can be compared before narrowing. 35791394 minutes
  // give 2147483640 and still fit; 35791395 give 2147483700 and become INT32_MAX.
  const int64_t seconds = static_cast<int64_t>(minutes) * 60;
  if (seconds > INT32_MAX) return INT32_MAX;
  if (seconds < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(seconds);
}

// Replaces URL #1 and saves the record at once. The save comes before ApplyLimits, so the file
// receives the values as read and the limits are applied again on each load. The result of the
// save is not passed on: the load goes on with the converted record.
void ConvertVersion1(const PushFile& file, PushSettings* settings) {
  LogAlways("CFG: Update to new DATA PUSH config");
  CopyToField(settings->url1, LegacyUrl(file));
  // A file can carry server keys and still say VERSION = 2; its period is then already in seconds
  // and must not be multiplied again.
  if (file.version == 1) settings->period_s = MinutesToSeconds(settings->period_s);
  LogAlways("CFG: Save updated Data Push Config.");
  SavePushSettings(*settings);
}

void ApplyLimits(PushSettings* settings) {
  if (settings->keep_alive_s < kMinKeepAliveS) settings->keep_alive_s = kMinKeepAliveS;
  if (settings->offset_s < 0 || settings->offset_s > kMaxPushOffsetS) settings->offset_s = 0;
  if (settings->period_s < kMinPushPeriodS) settings->period_s = kMinPushPeriodS;
}

void LogLoaded(const PushSettings& settings) {
  LogAlways("CFG: Loaded Push Daat Config");
  LogAlways("CFG: IsEnabled: %d", settings.enabled);
  LogAlways("CFG: Period   : %d", settings.period_s);
  LogAlways("CFG: Offset   : %d", settings.offset_s);
  LogAlways("CFG: Format   : %d", settings.format);
  LogAlways("CFG: Url1     : %s", settings.url1);
  LogAlways("CFG: Url2     : %s", settings.url2);
  LogAlways("CFG: Login    : %s", settings.login);
  LogAlways("CFG: Password : %s", PasswordMask(settings.password));
  LogAlways("CFG: MQTT KA  : %d", settings.keep_alive_s);
}

}  // namespace

void SetPushSettingsDefaults(PushSettings* settings) {
  *settings = PushSettings{};
  settings->enabled = 0;
  settings->format = 1;
  settings->period_s = kMinPushPeriodS;
  settings->offset_s = 0;
  CopyToField(settings->url1, kDefaultUrl);
  // Below the minimum on purpose of being plain zero; a successful load raises it to
  // kMinKeepAliveS unless the file sets a higher value.
  settings->keep_alive_s = 0;
}

ErrorCode LoadPushSettings(PushSettings* settings) {
  PushFile file;
  file.settings = settings;
  const ErrorCode result = LoadStoreFile(kFileName, kStore, kKeys, &file);
  if (result != kOk) return result;
  if (file.legacy_seen) {
    ConvertVersion1(file, settings);
  } else if (file.version == 1) {
    // Without server keys there is no URL to build, so only the record in memory changes. The file
    // keeps its minutes and is converted again on the next load.
    settings->period_s = MinutesToSeconds(settings->period_s);
  }
  // Must follow the conversion: 5 minutes become 300 seconds, whereas limiting first would raise 5
  // to 60 and then turn it into 3600.
  ApplyLimits(settings);
  LogLoaded(*settings);
  return kOk;
}

// The key names must match those in kKeys, or a value would be lost on the next load.
ErrorCode SavePushSettings(const PushSettings& settings) {
  std::string text;
  AppendLine(&text, "VERSION = %d", kCurrentVersion);
  AppendLine(&text, "ENABLED = %d", settings.enabled);
  AppendLine(&text, "SRV_URL1 = %s", settings.url1);
  AppendLine(&text, "SRV_URL2 = %s", settings.url2);
  AppendLine(&text, "FORMAT = %d", settings.format);
  AppendLine(&text, "PERIOD = %d", settings.period_s);
  AppendLine(&text, "OFFSET = %d", settings.offset_s);
  AppendLine(&text, "MQTT_KEEP_ALIVE = %d", settings.keep_alive_s);
  AppendLine(&text, "LOGIN = %s", settings.login);
  AppendLine(&text, "PASSWORD = %s", settings.password);
  return SaveStoreFile(ConfigFilePath(kFileName), kStore, text, kSecretStoreMode);
}
