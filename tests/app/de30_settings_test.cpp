/*
 * Checks that the DE30 serial settings survive a save and a load, and that failures to open the
 * file are reported. The round trip uses two separate records, so the loaded values can only come
 * from defaults or the file.
 */
#include "app/de30_settings.h"

#include <gtest/gtest.h>

#include "support/config_root.h"

namespace {

class De30SettingsTest : public ConfigRootTest {};

TEST_F(De30SettingsTest, SavedModeIsReadBack) {
  De30Settings settings;
  SetDe30SettingsDefaults(&settings);
  // The default mode is 1, so reading back 0 proves the value came from the file.
  settings.uart_mode = 0;
  ASSERT_EQ(SaveDe30Settings(settings), kOk);
  EXPECT_EQ(ReadCfg("de30.txt"), "UART_MODE = 0\nENABLE_TERMINATION = 1\n");
  De30Settings loaded;
  SetDe30SettingsDefaults(&loaded);
  ASSERT_EQ(LoadDe30Settings(&loaded), kOk);
  EXPECT_EQ(loaded.uart_mode, 0u);
  EXPECT_EQ(loaded.enable_termination, 1u);
  EXPECT_TRUE(LogHas("CFG DE30: Save Config..."));
  EXPECT_TRUE(LogHas("CFG DE30: Load Config..."));
}

TEST_F(De30SettingsTest, OpenFailuresUseTheirOwnMessages) {
  De30Settings settings;
  SetDe30SettingsDefaults(&settings);
  EXPECT_EQ(LoadDe30Settings(&settings), kErrCannotOpen);
  EXPECT_EQ(settings.uart_mode, 1u);
  // The new root does not exist, so the save cannot open its file either. Load and save word this
  // failure differently, and both messages are checked.
  SetDeviceRoot(root_.path() + "/missing");
  EXPECT_EQ(SaveDe30Settings(settings), kErrCannotOpen);
  EXPECT_TRUE(LogHas("Failed to open DE30 configuration file ["));
  EXPECT_TRUE(LogHas("Failed to open DI ZUZE VED configuration file ["));
}

}  // namespace
