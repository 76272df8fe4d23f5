/*
 * Tests the device information record: its defaults, its text file and the serial number obtained
 * from the modem tool. Load tests write a file, set the defaults and then load over them, so
 * values absent from the file stay at their defaults. The save test compares the exact text and
 * reads it back, including numbers that the file shows as negative. The serial number is not in
 * the saved text: it is set along with the defaults.
 */
#include "app/device_info.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "support/config_root.h"

namespace {

class DeviceInfoTest : public ConfigRootTest {
 protected:
  DeviceInfo Loaded(const std::string& contents) {
    WriteCfg("dev_info.txt", contents);
    DeviceInfo info;
    SetDeviceInfoDefaults(&info);
    // A non-fatal check is used because fatal ones work only in functions returning void. After a
    // failure the caller still gets the defaults.
    EXPECT_EQ(LoadDeviceInfo(&info), kOk);
    return info;
  }
};

TEST_F(DeviceInfoTest, ReadsCommentedFileAndCutsLongName) {
  // The indented comment must not set the address to 9, and "30 minutes" is read as its leading
  // number, 30.
  const DeviceInfo info = Loaded(
      "# device\n"
      "\n"
      "   # RTU = 9\n"
      "RTU=7\n"
      "MB_REGS_PER_PACKET = 500\n"
      "DEV_NAME = " + std::string(40, 'n') + "\n"
      "SMS_LIMIT = 30 minutes\n");
  EXPECT_EQ(info.rtu_address, 7);
  EXPECT_EQ(info.registers_per_packet, 128);
  EXPECT_EQ(std::string(info.device_name), std::string(31, 'n'));
  EXPECT_EQ(info.sms_limit_minutes, 30u);
  EXPECT_EQ(info.tcp_server_port, 502) << "keys the file does not name keep their defaults";
}

TEST_F(DeviceInfoTest, RegistersPerPacketIsLimited) {
  // Values out of range become 128 instead of moving to the nearest limit: 0 and -5 do not turn
  // into 1.
  const struct {
    const char* value;
    uint16_t expected;
  } cases[] = {{"500", 128}, {"0", 128}, {"129", 128}, {"-5", 128}, {"64", 64}, {"128", 128}};
  for (const auto& c : cases) {
    EXPECT_EQ(Loaded(std::string("MB_REGS_PER_PACKET = ") + c.value + "\n").registers_per_packet,
              c.expected)
        << c.value;
  }
}

TEST_F(DeviceInfoTest, ValuesAreNeverSearchedForKeys) {
  // Only the first equals sign splits the line, so RTU=9 stays part of the name and the address
  // keeps its default.
  const DeviceInfo info = Loaded("DEV_NAME = RUN RTU=9 BRIDGE\n");
  EXPECT_STREQ(info.device_name, "RUN RTU=9 BRIDGE");
  EXPECT_EQ(info.rtu_address, 1);
  EXPECT_EQ(info.run, 1);
  EXPECT_EQ(info.bridge, 0);
}

TEST_F(DeviceInfoTest, SaveWritesTheFileFormatAndRoundTrips) {
  DeviceInfo info;
  SetDeviceInfoDefaults(&info);
  info.features = 4294967295u;
  // 40000 - 65536 = -25536 in the file. Likewise the SMS limit is written as 3000000000 -
  // 4294967296 = -1294967296. Loading converts both back to the original unsigned values.
  info.log_tags_period = 40000;  // written as a signed 16-bit number
  info.sms_limit_minutes = 3000000000u;
  info.rtu_address = 247;
  ASSERT_EQ(SaveDeviceInfo(info), kOk);
  EXPECT_EQ(ReadCfg("dev_info.txt"),
            "DEV_NAME = DE30\nRTU = 247\nSMS_LIMIT = -1294967296\nBRIDGE = 0\nLOG_TAGS_AT = 0\n"
            "LOG_TAGS_PERIOD = -25536\nRUN = 1\nFEATURES = 4294967295\nMB_IP_DELAY = 10\n"
            "MB_TCP_IP_DELAY = 0\nMB_TCP_PORT = 502\nMB_REGS_PER_PACKET = 128\n");
  EXPECT_EQ(CfgMode("dev_info.txt"), 0644u);

  DeviceInfo loaded;
  SetDeviceInfoDefaults(&loaded);
  // The default equals the saved value, so it is cleared to prove that the load restores it.
  loaded.features = 0;
  ASSERT_EQ(LoadDeviceInfo(&loaded), kOk);
  EXPECT_EQ(loaded.features, 4294967295u);
  EXPECT_EQ(loaded.log_tags_period, 40000);
  EXPECT_EQ(loaded.sms_limit_minutes, 3000000000u);
  EXPECT_EQ(loaded.rtu_address, 247);
}

TEST_F(DeviceInfoTest, SerialNumberComesFromTheModemToolCut) {
  const std::string tool = root_.Make("mnt/legato/system/bin/cm");
  // The output has two spaces on each side of 70 letters. It is trimmed before the cut to 63
  // characters; cutting first would leave only 61 letters.
  WriteWholeFile(tool, "#!/bin/sh\necho '  " + std::string(70, 's') + "  '\n");
  chmod(tool.c_str(), 0755);
  DeviceInfo info;
  SetDeviceInfoDefaults(&info);
  EXPECT_EQ(std::string(info.serial_number), std::string(63, 's'));
  EXPECT_TRUE(LogHas("Device Serial: sss"));
}

TEST_F(DeviceInfoTest, MissingFileKeepsValuesAndLogs) {
  DeviceInfo info;
  SetDeviceInfoDefaults(&info);
  // 33 is not the default, so finding it afterwards shows that a failed load neither changes the
  // record nor resets it.
  info.rtu_address = 33;
  EXPECT_EQ(LoadDeviceInfo(&info), kErrCannotOpen);
  EXPECT_EQ(info.rtu_address, 33);
  EXPECT_STREQ(info.serial_number, "DE30-000001");
  EXPECT_TRUE(LogHas("[ERROR] Failed to open device information file [" + CfgPath("dev_info.txt") +
                     "]. errno = 2"));
}

}  // namespace
