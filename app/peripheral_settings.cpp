/*
 * Maps the serial settings record to its text file and back. Loading hands a table of keys to the
 * shared file reader, where each key has a small function that stores one parsed value in its
 * field, and then checks both ports' line parameters against their ranges. Saving formats both
 * ports into one text in memory and passes it on in a single call.
 */
#include "app/peripheral_settings.h"

#include <string>

#include "app/key_value_file.h"

namespace {

constexpr char kFileName[] = "periph_info.txt";
constexpr char kLoadStore[] = "peripheral information";
constexpr char kSaveStore[] = "peripherals information";

using Settings = PeripheralSettings;
using Text = std::string;

// The key texts must match those AppendLineSettings writes, port prefix included, or a saved
// setting would not be found again on load. A new field needs an entry here and a line there.
const KeyHandler<Settings> kKeys[] = {
    {"RS485_BAUDRATE", [](Settings* s, const Text& v) { s->rs485.baud_rate = ValueAsInt(v); }},
    {"RS485_PARITY", [](Settings* s, const Text& v) { s->rs485.parity = ValueAsInt(v); }},
    {"RS485_STOP_BITS", [](Settings* s, const Text& v) { s->rs485.stop_bits = ValueAsInt(v); }},
    {"RS485_DATA_BITS", [](Settings* s, const Text& v) { s->rs485.data_bits = ValueAsInt(v); }},
    {"RS485_READ_TIMEOUT",
     [](Settings* s, const Text& v) { s->rs485.read_timeout_ms = ValueAsInt(v); }},
    {"RS232_BAUDRATE", [](Settings* s, const Text& v) { s->rs232.baud_rate = ValueAsInt(v); }},
    {"RS232_PARITY", [](Settings* s, const Text& v) { s->rs232.parity = ValueAsInt(v); }},
    {"RS232_STOP_BITS", [](Settings* s, const Text& v) { s->rs232.stop_bits = ValueAsInt(v); }},
    {"RS232_DATA_BITS", [](Settings* s, const Text& v) { s->rs232.data_bits = ValueAsInt(v); }},
    {"RS232_READ_TIMEOUT",
     [](Settings* s, const Text& v) { s->rs232.read_timeout_ms = ValueAsInt(v); }},
};

// Both bounds are inclusive. A value outside them is not moved to the nearer bound but replaced:
// with 7, 9 and 8, a value of 12 gives 8, not 9.
int32_t WithinOr(int32_t value, int32_t low, int32_t high, int32_t fallback) {
  return value >= low && value <= high ? value : fallback;
}

// Baud rate and read timeout keep the values that were read.
void LimitLine(SerialLineSettings* line) {
  line->parity = WithinOr(line->parity, 0, 2, 0);
  line->stop_bits = WithinOr(line->stop_bits, 1, 2, 1);
  line->data_bits = WithinOr(line->data_bits, 7, 9, 8);
}

// These values lie inside the ranges of LimitLine, so it leaves them as they are.
void SetLineDefaults(SerialLineSettings* line) {
  line->baud_rate = 9600;
  line->parity = 0;
  line->stop_bits = 1;
  line->data_bits = 8;
  line->read_timeout_ms = 2000;
}

// The port name becomes the key prefix: "RS485" with 9600 baud gives "RS485_BAUDRATE = 9600".
void AppendLineSettings(std::string* text, const char* port, const SerialLineSettings& line) {
  AppendLine(text, "%s_BAUDRATE = %d", port, line.baud_rate);
  AppendLine(text, "%s_DATA_BITS = %d", port, line.data_bits);
  AppendLine(text, "%s_STOP_BITS = %d", port, line.stop_bits);
  AppendLine(text, "%s_PARITY = %d", port, line.parity);
  AppendLine(text, "%s_READ_TIMEOUT = %d", port, line.read_timeout_ms);
}

}  // namespace

void SetPeripheralSettingsDefaults(PeripheralSettings* settings) {
  SetLineDefaults(&settings->rs485);
  SetLineDefaults(&settings->rs232);
}

ErrorCode LoadPeripheralSettings(PeripheralSettings* settings) {
  const ErrorCode result = LoadStoreFile(kFileName, kLoadStore, kKeys, settings);
  // Returning here also skips the range step, so it changes nothing after a failed load.
  if (result != kOk) return result;
  LimitLine(&settings->rs485);
  LimitLine(&settings->rs232);
  return kOk;
}

ErrorCode SavePeripheralSettings(const PeripheralSettings& settings) {
  std::string text;
  AppendLineSettings(&text, "RS485", settings.rs485);
  AppendLineSettings(&text, "RS232", settings.rs232);
  return SaveStoreFile(ConfigFilePath(kFileName), kSaveStore, text, kPlainStoreMode);
}
