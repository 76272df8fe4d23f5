/*
 * Checks how one tag's configuration is written to and read from its text file, named after the
 * tag's index. Loading starts from defaults, applies the KEY = value lines and then upgrades older
 * versions; saving writes the full set of keys in a fixed order. The tests therefore cover three
 * things: tolerance for odd input, the exact layout of the output, and a round trip that loses
 * nothing. The fixture supplies the directory and the log that they inspect.
 */
#include "tags/tag_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "support/config_root.h"

namespace {

class TagFileTest : public ConfigRootTest {
 protected:
  // Always uses index 0, so each call overwrites the file of the one before and a test can load
  // several texts in turn.
  Tag LoadFromText(const std::string& text) {
    WriteCfg("tag0_info.txt", text);
    Tag tag;
    EXPECT_EQ(LoadTagFile(0, &tag), kOk);
    return tag;
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Cuts at the first separator, so a value that itself contains " = " does not disturb the key.
std::string KeyOf(const std::string& line) { return line.substr(0, line.find(" = ")); }

TEST_F(TagFileTest, VersionOneFileLoadsAsUpgradedDefaultTag) {
  const Tag tag = LoadFromText("VERSION = 1\n");
  EXPECT_EQ(tag.config.id, 0);
  EXPECT_EQ(tag.config.isPollingEnabled, 1);
  EXPECT_EQ(tag.config.virtAddrOffset, -1);
  EXPECT_EQ(tag.config.mbTcpRemotePort, 502);
  EXPECT_STREQ(tag.config.mbTcpRemoteAddr, "");
  // The brackets are empty because the file gives no name. This single load logs two upgrade
  // lines.
  EXPECT_EQ(CountOf(LogText(), "Upgrade Tag [] from version #1"), 2);
}

TEST_F(TagFileTest, UpgradeDependsOnVersion) {
  struct Case {
    int version;
    int expected_port;
    const char* expected_address;
    int expected_polling;
  };
  // From version 12 on the port and address in the file count; below that they are replaced by 502
  // and an empty text. Version 11 still keeps its polling flag, whereas versions 1 and 0 have
  // polling switched on whatever the file says.
  const Case cases[] = {
      {15, 1502, "10.0.0.5", 0},
      {12, 1502, "10.0.0.5", 0},
      {11, 502, "", 0},
      {1, 502, "", 1},
      {0, 502, "", 1},
  };
  for (const Case& c : cases) {
    // The file sets all three fields to something other than their defaults, so a replaced value
    // can be told from one that was read.
    const Tag tag = LoadFromText("VERSION = " + std::to_string(c.version) +
                                 "\nMB_TCP_REMOTE_PORT = 1502\nMB_TCP_REMOTE_ADDR = 10.0.0.5\n"
                                 "IS_POLLING_ENABLED = 0\n");
    EXPECT_EQ(tag.config.mbTcpRemotePort, c.expected_port) << "version " << c.version;
    EXPECT_STREQ(tag.config.mbTcpRemoteAddr, c.expected_address) << "version " << c.version;
    EXPECT_EQ(tag.config.isPollingEnabled, c.expected_polling) << "version " << c.version;
  }
}

TEST_F(TagFileTest, ReadingRulesForKeys) {
  const Tag tag = LoadFromText(
      "VERSION = 15\n"
      "name = Pump one\n"  // any case
      "  Units1   =   bar  \n"
      "ID = 1\n"
      "ID = 40000\n"  // a later line wins; stored as signed 16-bit
      "ALARM_VALUE_3 = 33\n"
      "ALARM_VALUE_20 = 5\n"  // outside 0..19: ignored
      "ALARM_CONTACT_ID_6_4 = 65\n"
      "ALARM_CONTACT_ID_7_0 = 9\n"  // outside 0..6: ignored
      "ALARM_CONTACT_ID_0_5 = 9\n"  // outside 0..4: ignored
      "ALARM_MSG_ID_2 = 70000\n"    // low 16 bits kept
      "ALARM_VALUE_COUNT = 99\n"    // clamped to the 20 entries that exist
      "MB_REG = abc\n"              // not a number: 0
      "UNKNOWN_KEY = 7\n"
      "# ID = 9\n");
  EXPECT_STREQ(tag.config.name, "Pump one");
  EXPECT_STREQ(tag.config.units1, "bar");
  // 40000 does not fit a signed 16-bit field and wraps to 40000 - 65536 = -25536.
  EXPECT_EQ(tag.config.id, -25536);
  EXPECT_EQ(tag.config.alarmValues[3], 33);
  EXPECT_EQ(tag.config.alarmContactIds[6][4], 65);
  // 70000 - 65536 leaves 4464.
  EXPECT_EQ(tag.config.alarmMsgIds[2], 70000 & 0xFFFF);
  EXPECT_EQ(tag.config.alarmValueCount, 20);
  EXPECT_EQ(tag.config.mbReg, 0);
  // Scans the whole table, because an unchecked index would land in a neighbour: contact 5 of kind
  // 0 would fall on contact 0 of kind 1. Only the one valid entry is left out.
  for (int kind = 0; kind < kAlarmKindCount; ++kind) {
    for (int contact = 0; contact < kContactsPerAlarmKind; ++contact) {
      if (kind == 6 && contact == 4) continue;
      EXPECT_EQ(tag.config.alarmContactIds[kind][contact], 0);
    }
  }
}

TEST_F(TagFileTest, LongTextsAreCutAndNegativeCountIsZero) {
  const Tag tag = LoadFromText(
      "VERSION = 15\nNAME = " + std::string(300, 'n') + "\nUNITS2 = " + std::string(30, 'u') +
      "\nMB_TCP_REMOTE_ADDR = " + std::string(80, 'a') + "\nALARM_VALUE_COUNT = -4\n");
  // The limits are the field sizes of 120, 24 and 64 bytes less one for the terminator. The text
  // is cut and the rest of the file still loads.
  EXPECT_EQ(strlen(tag.config.name), 119u);
  EXPECT_EQ(strlen(tag.config.units2), 23u);
  EXPECT_EQ(strlen(tag.config.mbTcpRemoteAddr), 63u);
  EXPECT_EQ(tag.config.alarmValueCount, 0);
}

TEST_F(TagFileTest, MissingFileIs924WithoutLogLine) {
  Tag tag;
  // Nothing has been saved under index 7 in this test, and an absent file is reported by the
  // result alone.
  EXPECT_EQ(LoadTagFile(7, &tag), kErrFileMissing);
  EXPECT_EQ(LogText().find("tag7_info.txt"), std::string::npos);
}

TEST_F(TagFileTest, SavedFileListsEveryKeyInOrder) {
  TagConfig config;
  config.id = static_cast<int16_t>(40000);
  // Only three values are in use, yet all 20 are expected in the file, so the number of lines does
  // not depend on the count.
  config.alarmValueCount = 3;
  ASSERT_EQ(SaveTagFile(0, config), kOk);
  const std::vector<std::string> lines = Lines(ReadCfg("tag0_info.txt"));

  // Both the names and their order are part of the file format. A new key has to be added here at
  // the position where it is written, and the line numbers checked at the end of the test may
  // shift with it.
  const char* const named_keys[] = {"VERSION",
                                    "ID",
                                    "TYPE",
                                    "IS_POLLING_ENABLED",
                                    "IS_LOG_ENABLED",
                                    "IS_VMAP_ENABLED",
                                    "NAME",
                                    "UNITS1",
                                    "UNITS2",
                                    "ADDR",
                                    "VIRT_ADDR_OFFSET",
                                    "LOG_PERIOD",
                                    "EQ_TYPE",
                                    "PARAM_A",
                                    "PARAM_B",
                                    "PARAM_C",
                                    "PARAM_D",
                                    "PARAM_BITMASK_VALUE",
                                    "PARAM_BITMASK_OP",
                                    "MB_RTU",
                                    "MB_TYPE",
                                    "MB_REG",
                                    "MB_VAL_TYPE",
                                    "MB_VAL_BO",
                                    "MB_TCP_REMOTE_PORT",
                                    "MB_TCP_REMOTE_ADDR",
                                    "ON_LCD",
                                    "IS_BMAP_ENABLED",
                                    "BM_ALARMS",
                                    "IS_RESET_ON_LOG",
                                    "AVG_METHOD",
                                    "ALARM_TYPE",
                                    "ALARM_TIMEOUT",
                                    "ALARM_DEADBAND",
                                    "ALARM_LOLO",
                                    "ALARM_LO",
                                    "ALARM_HI",
                                    "ALARM_HIHI",
                                    "ALARM_LOLO_ON",
                                    "ALARM_LO_ON",
                                    "ALARM_NORMAL_ON",
                                    "ALARM_HI_ON",
                                    "ALARM_HIHI_ON",
                                    "ALARM_VALUE_COUNT"};
  std::vector<std::string> expected(std::begin(named_keys), std::end(named_keys));
  for (int i = 0; i < 20; ++i) expected.push_back("ALARM_VALUE_" + std::to_string(i));
  for (int i = 0; i < 7; ++i) expected.push_back("ALARM_MSG_ID_" + std::to_string(i));
  for (int kind = 0; kind < 7; ++kind) {
    for (int contact = 0; contact < 5; ++contact) {
      expected.push_back("ALARM_CONTACT_ID_" + std::to_string(kind) + "_" +
                         std::to_string(contact));
    }
  }
  // 44 named keys, 20 values, 7 message ids and 7 * 5 contact ids. The five scaling keys come
  // after these, which makes 111 lines.
  ASSERT_EQ(expected.size(), 106u);
  for (const char* key :
       {"SCALING_ENABLED", "SCALE_RAW_LOW", "SCALE_RAW_HIGH", "SCALE_ENG_LOW", "SCALE_ENG_HIGH"}) {
    expected.push_back(key);
  }

  // Has to stop the test on a mismatch, since the loop below indexes both lists with the same
  // number.
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(KeyOf(lines[i]), expected[i]) << i;
  EXPECT_EQ(lines[0], "VERSION = 15");
  EXPECT_EQ(lines[1], "ID = -25536");
  EXPECT_EQ(lines[10], "VIRT_ADDR_OFFSET = -1");
  EXPECT_EQ(lines[13], "PARAM_A = 0.000000");
  EXPECT_EQ(lines[63], "ALARM_VALUE_19 = 0");
}

// Builds a configuration whose values are chosen to be lost or changed by careless reading or
// writing. A new stored field needs a value here that differs from its default, or the round trip
// would pass even if the field were never saved.
TagConfig EveryFieldSet() {
  TagConfig c;
  c.id = 1234;
  c.type = kTagModbusTcp;
  c.isLogEnabled = 1;
  c.isVmapEnabled = 1;
  // The name contains both the key separator and the comment sign, which must survive inside a
  // value.
  snprintf(c.name, sizeof(c.name), "Tank level = high #1");
  snprintf(c.units1, sizeof(c.units1), "mA");
  snprintf(c.units2, sizeof(c.units2), "%%");
  c.addr = 45101;
  c.logPeriod = 60;
  c.eqType = kEquationCubic;
  // Fixed notation with six decimals would turn this into 0.000000; paramD, at the other end, is
  // the largest finite float.
  c.paramA = 1e-7f;
  c.paramB = -2.5f;
  c.paramC = 0.1f;
  c.paramD = 3.4028235e38f;
  c.paramBitmaskValue = -15;
  c.paramBitmaskOp = kBitMaskXor;
  c.mbRtu = 247;
  c.mbType = 4;
  c.mbReg = 400123;
  c.mbValType = kValueFloat;
  c.mbValBo = kByteOrderWs;
  c.mbTcpRemotePort = 1502;
  snprintf(c.mbTcpRemoteAddr, sizeof(c.mbTcpRemoteAddr), "plc.example");
  c.onLcd = 1;
  c.scalingEnabled = 1;
  c.scaleRawLow = 4;
  // Larger than a signed 32-bit number, so reading it as signed would spoil it.
  c.scaleRawHigh = 4000000000u;
  c.scaleEngLow = -1.25f;
  c.scaleEngHigh = 123456.789f;
  c.alarmType = kAlarmModeExactValue;
  c.alarmTimeout = 30;
  c.alarmDeadband = 2.7f;
  c.alarmLolo = -10;
  c.alarmLo = 1.0f / 3.0f;
  c.alarmHi = 80;
  c.alarmHihi = 95.5f;
  c.alarmLoloOn = 1;
  c.alarmLoOn = 1;
  c.alarmNormalOn = 1;
  c.alarmHiOn = 1;
  c.alarmHihiOn = 1;
  c.alarmValueCount = 20;
  for (int i = 0; i < kAlarmValueCapacity; ++i) c.alarmValues[i] = i * 1000 - 7;
  for (int kind = 0; kind < kAlarmKindCount; ++kind) {
    // Above 32767, so the ids have to be handled as unsigned 16-bit numbers.
    c.alarmMsgIds[kind] = static_cast<uint16_t>(60000 + kind);
    for (int contact = 0; contact < kContactsPerAlarmKind; ++contact) {
      // Gives each contact slot a number of its own, from 1 for the first to 65 for the last, so
      // swapped indices show up.
      c.alarmContactIds[kind][contact] = static_cast<uint16_t>(kind * 10 + contact + 1);
    }
  }
  c.isBmapEnabled = 1;
  c.bmAlarms = 0x8005;
  c.isResetOnLog = 1;
  c.avgMethod = kAveragingMaximum;
  c.virtAddrOffset = 2999;
  // Zero is the telling value here, because polling is on by default.
  c.isPollingEnabled = 0;
  return c;
}

TEST_F(TagFileTest, SaveThenLoadGivesBackEveryStoredField) {
  const TagConfig saved = EveryFieldSet();
  ASSERT_EQ(SaveTagFile(3, saved), kOk);
  Tag loaded;
  ASSERT_EQ(LoadTagFile(3, &loaded), kOk);
  // Comparing the formatted texts covers the stored keys in one step, with no list of fields to
  // keep up to date.
  EXPECT_EQ(FormatTagFile(loaded.config), FormatTagFile(saved));
  // The text alone could hide a float that both sides print alike.
  const float TagConfig::*floats[] = {
      &TagConfig::paramA,        &TagConfig::paramB,      &TagConfig::paramC,
      &TagConfig::paramD,        &TagConfig::scaleEngLow, &TagConfig::scaleEngHigh,
      &TagConfig::alarmDeadband, &TagConfig::alarmLolo,   &TagConfig::alarmLo,
      &TagConfig::alarmHi,       &TagConfig::alarmHihi};
  // Exact equality is intended: what is written must carry enough digits to restore the same
  // float, as with 1/3 in alarmLo.
  for (auto field : floats) EXPECT_EQ(loaded.config.*field, saved.*field);
  EXPECT_EQ(loaded.config.scaleRawHigh, 4000000000u);
  EXPECT_STREQ(loaded.config.name, "Tank level = high #1");

  const std::string text = ReadCfg("tag3_info.txt");
  EXPECT_NE(text.find("ALARM_HI = 80.000000\n"), std::string::npos) << "usual values keep %f";
  // The short exponent form appears where %f would lose the value, while 80 above keeps the
  // familiar six decimals.
  EXPECT_NE(text.find("PARAM_A = 1e-07\n"), std::string::npos);
}

TEST_F(TagFileTest, FilesWithoutScalingKeysLoadWithScalingOff) {
  // Files with the scaling keys also carry version 15, so the version cannot tell the two apart.
  // It is the absence of the keys that must leave scaling off and its limits at zero.
  const Tag tag = LoadFromText("VERSION = 15\nID = 4\nPARAM_A = 2.000000\n");
  EXPECT_EQ(tag.config.scalingEnabled, 0);
  EXPECT_EQ(tag.config.scaleRawHigh, 0u);
  EXPECT_EQ(tag.config.scaleEngHigh, 0.0f);
  EXPECT_EQ(tag.config.paramA, 2.0f);
}

TEST_F(TagFileTest, SaveIntoMissingDirectoryFails) {
  // The configuration "directory" is a regular file, so nothing can be created below it.
  SetDeviceRoot(root_.path() + "/blocked");
  root_.WriteFile("blocked/home/root/ravix/cfg", "not a directory");
  // A failed save has to be returned to the caller and also logged, unlike a missing file on
  // loading, which leaves no log line.
  EXPECT_EQ(SaveTagFile(0, TagConfig{}), kErrCannotOpen);
  EXPECT_NE(LogText().find("[ERROR] Failed to open tag information file ["), std::string::npos);
}

}  // namespace
