/*
 * Checks how the settings of the two serial ports are read from and written to periph_info.txt.
 * Loading works on a struct that already holds the defaults, so each test calls
 * SetPeripheralSettingsDefaults before LoadPeripheralSettings. The tests cover values out of
 * range, the exact text and order of a saved file, and the separate messages for a failed load and
 * a failed save.
 */
#include "app/peripheral_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/config_root.h"

namespace {

class PeripheralSettingsTest : public ConfigRootTest {};

TEST_F(PeripheralSettingsTest, OutOfRangeValuesFallBackAtLoad) {
  const struct {
    const char* line;
    // The pointer to member lets one row check its field in the settings of either port.
    int32_t SerialLineSettings::*field;
    int32_t expected;
  } cases[] = {
      {"RS485_DATA_BITS = 6", &SerialLineSettings::data_bits, 8},
      {"RS485_DATA_BITS = 10", &SerialLineSettings::data_bits, 8},
      {"RS485_DATA_BITS = 7", &SerialLineSettings::data_bits, 7},
      {"RS485_DATA_BITS = 9", &SerialLineSettings::data_bits, 9},
      {"RS485_STOP_BITS = 3", &SerialLineSettings::stop_bits, 1},
      {"RS485_STOP_BITS = 0", &SerialLineSettings::stop_bits, 1},
      {"RS485_STOP_BITS = 2", &SerialLineSettings::stop_bits, 2},
      {"RS485_PARITY = -1", &SerialLineSettings::parity, 0},
      {"RS485_PARITY = 3", &SerialLineSettings::parity, 0},
      {"RS485_PARITY = 2", &SerialLineSettings::parity, 2},
      {"RS485_BAUDRATE = 123", &SerialLineSettings::baud_rate, 123},
      {"RS485_READ_TIMEOUT = -4", &SerialLineSettings::read_timeout_ms, -4},
  };
  // Data bits outside 7 to 9, stop bits other than 1 or 2 and a parity outside 0 to 2 give the
  // default, while an odd baud rate and a negative time-out are kept as read.
  for (const auto& c : cases) {
    for (const char* port : {"RS485", "RS232"}) {
      std::string line = c.line;
      // Both port names have five characters, so "RS485_PARITY = 3" becomes "RS232_PARITY = 3".
      line.replace(0, 5, port);
      WriteCfg("periph_info.txt", line + "\n");
      PeripheralSettings settings;
      SetPeripheralSettingsDefaults(&settings);
      ASSERT_EQ(LoadPeripheralSettings(&settings), kOk);
      const bool is_485 = std::string(port) == "RS485";
      EXPECT_EQ((is_485 ? settings.rs485 : settings.rs232).*c.field, c.expected) << line;
      // The file holds a single line for one port, so the other port must still have its default.
      EXPECT_EQ((is_485 ? settings.rs232 : settings.rs485).data_bits, 8) << line;
    }
  }
}

TEST_F(PeripheralSettingsTest, SaveWritesFileOrderAndRoundTrips) {
  PeripheralSettings settings;
  SetPeripheralSettingsDefaults(&settings);
  // Data bits come fourth in the struct but second in the file, so these values also catch a
  // mix-up of the two orders.
  settings.rs485 = {19200, 2, 2, 7, 500};
  settings.rs232 = {115200, 1, 1, 9, 3000};
  ASSERT_EQ(SavePeripheralSettings(settings), kOk);
  EXPECT_EQ(ReadCfg("periph_info.txt"),
            "RS485_BAUDRATE = 19200\nRS485_DATA_BITS = 7\nRS485_STOP_BITS = 2\n"
            "RS485_PARITY = 2\nRS485_READ_TIMEOUT = 500\n"
            "RS232_BAUDRATE = 115200\nRS232_DATA_BITS = 9\nRS232_STOP_BITS = 1\n"
            "RS232_PARITY = 1\nRS232_READ_TIMEOUT = 3000\n");
  PeripheralSettings loaded;
  SetPeripheralSettingsDefaults(&loaded);
  ASSERT_EQ(LoadPeripheralSettings(&loaded), kOk);
  EXPECT_EQ(loaded.rs485.baud_rate, 19200);
  EXPECT_EQ(loaded.rs485.data_bits, 7);
  EXPECT_EQ(loaded.rs232.read_timeout_ms, 3000);
  EXPECT_EQ(loaded.rs232.data_bits, 9);
}

TEST_F(PeripheralSettingsTest, OpenFailuresUseTheirOwnMessages) {
  PeripheralSettings settings;
  SetPeripheralSettingsDefaults(&settings);
  // Nothing has written periph_info.txt yet, so there is no file to open.
  EXPECT_EQ(LoadPeripheralSettings(&settings), kErrCannotOpen);
  SetDeviceRoot(root_.path() + "/missing");
  EXPECT_EQ(SavePeripheralSettings(settings), kErrCannotOpen);
  // The two messages differ in "peripheral" and "peripherals", so neither check can be met by the
  // other message.
  EXPECT_TRUE(LogHas("Failed to open peripheral information file ["));
  EXPECT_TRUE(LogHas("Failed to open peripherals information file [" + root_.path() +
                     "/missing/home/root/ravix/cfg/periph_info.txt]"));
}

}  // namespace
