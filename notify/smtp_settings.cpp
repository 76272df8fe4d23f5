/*
 * Fills, loads and saves the mail settings record. One key table serves both the defaults file and
 * the settings file, so they accept the same keys. Defaults are layered: zeros, then built-in
 * values, then the keys found in the first readable defaults file. Saving writes the same keys
 * back as text.
 */
#include "notify/smtp_settings.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "app/key_value_file.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"

namespace {

constexpr char kFileName[] = "smtp.txt";
constexpr char kStore[] = "SMTP information";
constexpr char kDefaultSender[] = "noreply@corvanthe.com";
constexpr int32_t kDefaultPort = 24025;

using Text = std::string;

// Each handler sets just its own field, so a key absent from a file leaves the earlier value
// standing. A new setting needs an entry here and a line in SaveSmtpSettings.
const KeyHandler<SmtpSettings> kKeys[] = {
    {"SRV_ADDR", [](SmtpSettings* s, const Text& v) { CopyToField(s->server, v); }},
    {"SRV_PORT", [](SmtpSettings* s, const Text& v) { s->port = ValueAsInt(v); }},
    {"LOGIN", [](SmtpSettings* s, const Text& v) { CopyToField(s->login, v); }},
    {"PASSWORD", [](SmtpSettings* s, const Text& v) { CopyToField(s->password, v); }},
    {"FROM_EMAIL", [](SmtpSettings* s, const Text& v) { CopyToField(s->sender_address, v); }},
    {"EMAIL_SUBJECT",
     [](SmtpSettings* s, const Text& v) { CopyToField(s->subject_template, v); }},
};

std::string ExecutableDirectory() {
  char path[4096];
  // readlink does not add a terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return std::string();
  const std::string executable(path, static_cast<size_t>(length));
  const size_t slash = executable.rfind('/');
  // "/opt/app/service" gives "/opt/app"; an executable directly under the root gives an empty
  // string, the same as a failure.
  return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

// The first defaults file that can be read; false when there is none.
bool ReadDefaultsFile(std::vector<KeyValueLine>* lines) {
  const std::string directory = ExecutableDirectory();
  const std::string beside_executable = directory + "/" + kSmtpDefaultsFileName;
  // An empty directory skips this attempt, which would otherwise look in the file system root.
  if (!directory.empty() && ReadKeyValueFile(beside_executable, lines) == kOk) return true;
  const std::string installed = MapDevicePath(kSmtpDefaultsBoardPath);
  if (ReadKeyValueFile(installed, lines) == kOk) return true;
  LogWarning("CFG: SMTP defaults file not found [%s] [%s]; default server and password are empty",
             beside_executable.c_str(), installed.c_str());
  return false;
}

}  // namespace

void SetSmtpSettingsDefaults(SmtpSettings* settings) {
  *settings = SmtpSettings{};
  settings->port = kDefaultPort;
  CopyToField(settings->login, kDefaultSender);
  CopyToField(settings->sender_address, kDefaultSender);
  CopyToField(settings->subject_template, "{MB}");
  std::vector<KeyValueLine> lines;
  // Applied last so that the file can override any built-in value; without a file those values
  // remain.
  if (ReadDefaultsFile(&lines)) ApplyKeyValueLines(lines, kKeys, settings);
}

ErrorCode LoadSmtpSettings(SmtpSettings* settings) {
  return LoadStoreFile(kFileName, kStore, kKeys, settings);
}

ErrorCode SaveSmtpSettings(const SmtpSettings& settings) {
  // These key names must match kKeys, or a saved value would not be read back; their order differs
  // from the table because keys are found by name.
  std::string text;
  AppendLine(&text, "SRV_ADDR = %s", settings.server);
  AppendLine(&text, "LOGIN = %s", settings.login);
  AppendLine(&text, "PASSWORD = %s", settings.password);
  AppendLine(&text, "FROM_EMAIL = %s", settings.sender_address);
  AppendLine(&text, "EMAIL_SUBJECT = %s", settings.subject_template);
  AppendLine(&text, "SRV_PORT = %d", settings.port);
  return SaveStoreFile(ConfigFilePath(kFileName), kStore, text, kSecretStoreMode);
}
