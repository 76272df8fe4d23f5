/*
 * Checks how the cell settings, which include a password, are kept private on disk and in the log.
 * One test saves over a world-readable file and looks at the resulting mode and text. The other
 * loads and saves a long password, then searches the log for it.
 */
#include "app/cell_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "support/config_root.h"

namespace {

class CellSettingsTest : public ConfigRootTest {};

TEST_F(CellSettingsTest, SaveOverPublicFileUnderOpenUmaskEndsPrivate) {
  WriteCfg("cell.txt", "APN = old\n");
  chmod(CfgPath("cell.txt").c_str(), 0644);
  CellSettings cell;
  SetCellSettingsDefaults(&cell);
  snprintf(cell.apn, sizeof(cell.apn), "internet.example");
  snprintf(cell.user, sizeof(cell.user), "me");
  snprintf(cell.password, sizeof(cell.password), "s3cret-Pw");
  // A zero umask removes no permission bits, so 0600 has to come from the save itself. The old
  // mask is restored before the assertion, which could leave the test early.
  const mode_t old_mask = umask(0);
  const ErrorCode result = SaveCellSettings(cell);
  umask(old_mask);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(CfgMode("cell.txt"), 0600u);
  EXPECT_EQ(ReadCfg("cell.txt"), "APN = internet.example\nUSER = me\nPASSWORD = s3cret-Pw\n");
}

TEST_F(CellSettingsTest, LoadLogsApnAndLoginButNeverThePassword) {
  WriteCfg("cell.txt", "APN = apn.example\nUSER = someone\nPASSWORD = " + std::string(40, 'p') +
                           "\n");
  CellSettings cell;
  SetCellSettingsDefaults(&cell);
  ASSERT_EQ(LoadCellSettings(&cell), kOk);
  // The 40 characters are cut to 31, leaving room for the terminator.
  EXPECT_EQ(std::string(cell.password), std::string(31, 'p'));
  ASSERT_EQ(SaveCellSettings(cell), kOk);
  EXPECT_TRUE(LogHas("CFG CELL: APN      [apn.example]"));
  EXPECT_TRUE(LogHas("CFG CELL: Login    [someone]"));
  // Three letters are searched for because a single p also occurs in the logged APN.
  EXPECT_FALSE(LogHas("ppp"));
}

}  // namespace
