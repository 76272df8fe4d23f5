/*
 * Reads and writes the two serial mode values as "KEY = number" lines. Loading finds the fields
 * through the key table and saving spells the same keys out, so the two must be changed together.
 */
#include "app/de30_settings.h"

#include <string>

#include "app/key_value_file.h"
#include "runtime/logger.h"

namespace {

constexpr char kFileName[] = "de30.txt";
constexpr char kLoadStore[] = "DE30 configuration";
constexpr char kSaveStore[] = "DI ZUZE VED configuration";

using Text = std::string;

// The values are stored as parsed; nothing here limits them to 0 or 1.
const KeyHandler<De30Settings> kKeys[] = {
    {"UART_MODE", [](De30Settings* s, const Text& v) { s->uart_mode = ValueAsUnsigned(v); }},
    {"ENABLE_TERMINATION",
     [](De30Settings* s, const Text& v) { s->enable_termination = ValueAsUnsigned(v); }},
};

}  // namespace

// Assigns every field, so the caller may pass an uninitialised record.
void SetDe30SettingsDefaults(De30Settings* settings) {
  settings->uart_mode = 1;
  settings->enable_termination = 1;
}

ErrorCode LoadDe30Settings(De30Settings* settings) {
  LogDebug("CFG DE30: Load Config...");
  return LoadStoreFile(kFileName, kLoadStore, kKeys, settings);
}

ErrorCode SaveDe30Settings(const De30Settings& settings) {
  LogDebug("CFG DE30: Save Config...");
  std::string text;
  // The cast matches the %d format, which expects a signed int; the default is written as
  // "UART_MODE = 1".
  AppendLine(&text, "UART_MODE = %d", static_cast<int32_t>(settings.uart_mode));
  AppendLine(&text, "ENABLE_TERMINATION = %d", static_cast<int32_t>(settings.enable_termination));
  return SaveStoreFile(ConfigFilePath(kFileName), kSaveStore, text, kPlainStoreMode);
}
