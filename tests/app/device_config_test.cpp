/*
 * Tests the object that holds the device's configuration records, loads them together and saves
 * one store at a time by numeric id. Values are changed through update callbacks and read back as
 * copies. Loading also fills the global tag, user register and action tables, and the order of
 * those steps is checked from the log. Other tests provoke failed saves, feed in text with line
 * breaks, and read while another thread writes. They work on a private configuration object in a
 * scratch directory, though the tables and application settings are global.
 */
#include "app/device_config.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "app/app_config.h"
#include "actions/action_store.h"
#include "app/key_value_file.h"
#include "support/config_root.h"
#include "tags/tag_table.h"
#include "tags/user_register_table.h"

namespace {

class DeviceConfigTest : public ConfigRootTest {
 protected:
  DeviceConfig config_;
};

TEST_F(DeviceConfigTest, WithoutFilesEveryRecordHoldsItsDefaults) {
  // Missing files do not make LoadAll fail: each failure is logged with code 916, the value of
  // kErrCannotOpen, and the record keeps its defaults.
  ASSERT_EQ(config_.LoadAll(), kOk);
  // The application settings are loaded by a separate call, and here the caller does get the
  // error.
  ASSERT_EQ(LoadAppConfig(), kErrCannotOpen);
  EXPECT_EQ(GetAppConfig().LogLevel(), 0);

  const DeviceInfo info = config_.GetDeviceInfo();
  EXPECT_STREQ(info.serial_number, "DE30-000001");
  EXPECT_STREQ(info.device_name, "DE30");
  EXPECT_EQ(info.rtu_address, 1);
  EXPECT_EQ(info.sms_limit_minutes, 15u);
  EXPECT_EQ(info.log_tags_period, 15);
  EXPECT_EQ(info.run, 1);
  EXPECT_EQ(info.features, 0xFFFFFFFFu);
  EXPECT_EQ(info.rtu_request_delay_ms, 10u);
  EXPECT_EQ(info.tcp_request_delay_ms, 0u);
  EXPECT_EQ(info.tcp_server_port, 502);
  EXPECT_EQ(info.registers_per_packet, 128);
  EXPECT_STREQ(config_.GetCellSettings().apn, "");
  EXPECT_EQ(config_.GetPeripheralSettings().rs232.read_timeout_ms, 2000);
  EXPECT_EQ(config_.GetPushSettings().period_s, 60);
  EXPECT_EQ(config_.GetSmtpSettings().port, 24025);
  EXPECT_EQ(config_.GetDe30Settings().uart_mode, 1u);

  for (const char* line : {
           "CFG: Load Config...",
           "Failed to open device information file [",
           "CFG: Loading Device Config failed. ec = 916",
           "Failed to open cell network configuration file [",
           "CFG: Loading Cell Config failed. ec = 916",
           "Failed to open peripheral information file [",
           "CFG: Loading Peripherals Config failed. ec = 916",
           "Failed to open data push information file [",
           "CFG: Loading Pushing Data Config failed. ec = 916",
           "Failed to open SMTP information file [",
           "CFG: Loading SMTP Config failed. ec = 916",
           "Failed to open DE30 configuration file [",
           "Failed to open application configuration file [",
       }) {
    EXPECT_TRUE(LogHas(line)) << line;
  }
  for (const char* name : {"dev_info.txt", "cell.txt", "periph_info.txt", "push_data_info.txt",
                           "smtp.txt", "de30.txt", "app_cfg.txt"}) {
    EXPECT_FALSE(CfgExists(name)) << "loading never creates " << name;
  }
}

// The tags come before the user registers that read them, the actions last
// of the lists, and the serial mode after them.
TEST_F(DeviceConfigTest, LoadAllLoadsTheNumberedStoresInOrder) {
  WriteCfg("tag0_info.txt", "ID = 12\n");
  WriteCfg("udr0_info.txt", "ADDR = 45000\nEXP = 12\n");
  WriteCfg("action0_info.txt", "ID = 3\n");
  ASSERT_EQ(config_.LoadAll(), kOk);
  EXPECT_EQ(GetTagTable().TagCount(), 1);
  EXPECT_EQ(GetUserRegisterTable().UserRegisterCount(), 1);
  EXPECT_EQ(GetActionStore().ActionCount(), 1);

  const std::string log = LogText();
  const size_t tags = log.find("Tag #0 loaded.");
  const size_t user_registers = log.find("UDR Item at position #0 loaded.");
  const size_t actions = log.find("Action #0 loaded.");
  const size_t serial_mode = log.find("CFG DE30: Load Config...");
  // A message that is not found gives npos, the largest size_t. Once the last position is known to
  // be real, the chain of comparisons below also fails if an earlier message is missing.
  ASSERT_NE(serial_mode, std::string::npos) << log;
  EXPECT_LT(tags, user_registers);
  EXPECT_LT(user_registers, actions);
  EXPECT_LT(actions, serial_mode);
}

TEST_F(DeviceConfigTest, EachConfigIdSavesItsStore) {
  const struct {
    int32_t id;
    const char* file;
  } cases[] = {
      {2, "dev_info.txt"},         {16, "dev_info.txt"},       {32, "dev_info.txt"},
      {64, "periph_info.txt"},     {128, "periph_info.txt"},   {16384, "periph_info.txt"},
      {32768, "periph_info.txt"},  {2048, "cell.txt"},         {4096, "push_data_info.txt"},
      {8192, "smtp.txt"},          {1048576, "de30.txt"},
  };
  config_.SetAllDefaults();
  for (const auto& c : cases) {
    // Several ids share one file, so it is removed first. Otherwise a file left by the previous id
    // would hide a save that wrote nothing. A failed removal is harmless when the file is not
    // there yet.
    remove(CfgPath(c.file).c_str());
    EXPECT_EQ(config_.SaveById(c.id), kOk) << c.id;
    EXPECT_TRUE(CfgExists(c.file)) << c.id;
    EXPECT_TRUE(LogHas("CFG: Save Config ID:" + std::to_string(c.id))) << c.id;
  }
}

TEST_F(DeviceConfigTest, IdsThatNameNoStoreWriteNothing) {
  config_.SetAllDefaults();
  // This id is accepted silently although it has no file, while 3 is logged as unknown. Both
  // return kOk, so the return value cannot tell a caller that nothing was saved.
  EXPECT_EQ(config_.SaveById(65536), kOk);
  // Must be checked before the next save, which puts this very text in the log.
  EXPECT_FALSE(LogHas("Unknown CFG Id"));
  EXPECT_EQ(config_.SaveById(3), kOk);
  EXPECT_TRUE(LogHas("[ERROR] CFG: Unknown CFG Id (3)"));
  for (const char* name : {"dev_info.txt", "periph_info.txt", "cell.txt", "push_data_info.txt",
                           "smtp.txt", "de30.txt"}) {
    EXPECT_FALSE(CfgExists(name)) << name;
  }
}

TEST_F(DeviceConfigTest, SaveIntoMissingDirectoryFails) {
  config_.SetAllDefaults();
  SetDeviceRoot(root_.path() + "/nowhere");
  for (int32_t id : {2, 64, 2048, 4096, 8192, 1048576}) {
    EXPECT_EQ(config_.SaveById(id), kErrCannotOpen) << id;
  }
}

// A full flash: the write of the new contents fails part-way.
TEST_F(DeviceConfigTest, FailedWriteReturnsTheErrorAndKeepsTheOldFile) {
  WriteCfg("dev_info.txt", "RTU = 9\n");
  config_.SetAllDefaults();
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // Sixteen bytes hold exactly the first line, "DEV_NAME = DE30" and its newline, so the write
  // fails after some output has succeeded. Only the soft limit is lowered, so it can be raised
  // again without privileges.
  small.rlim_cur = 16;
  // By default SIGXFSZ ends the process. When it is ignored, the write fails with an error that
  // the save can report.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const ErrorCode result = config_.SaveById(kConfigIdDeviceInfo);
  // The limit applies to the whole process, so it is lifted before the checks, which may
  // themselves write output to a file.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, kErrWriteFailed);
  // The old contents must be intact, not truncated or mixed with the new text.
  EXPECT_EQ(ReadCfg("dev_info.txt"), "RTU = 9\n");
}

TEST_F(DeviceConfigTest, PeerTextCannotInjectALine) {
  config_.SetAllDefaults();
  config_.UpdateDeviceInfo(
      [](DeviceInfo* info) { CopyPeerText(info->device_name, std::string("Pump\r\nRTU = 99")); });
  ASSERT_EQ(config_.SaveById(kConfigIdDeviceInfo), kOk);
  ASSERT_EQ(config_.LoadAll(), kOk);
  // Without the line break the text is saved as one value. After loading, the address is still the
  // default 1 and not 99.
  EXPECT_STREQ(config_.GetDeviceInfo().device_name, "PumpRTU = 99");
  EXPECT_EQ(config_.GetDeviceInfo().rtu_address, 1);
}

TEST_F(DeviceConfigTest, SavedSerialModeSurvivesARestart) {
  config_.SetAllDefaults();
  config_.UpdateDe30Settings([](De30Settings* s) { s->uart_mode = 0; });
  ASSERT_EQ(config_.SaveById(kConfigIdDe30), kOk);
  // A second object shares no record with the first, so mode 0, which differs from the default 1,
  // must have come from the file.
  DeviceConfig restarted;
  ASSERT_EQ(restarted.LoadAll(), kOk);
  EXPECT_EQ(restarted.GetDe30Settings().uart_mode, 0u);
}

TEST_F(DeviceConfigTest, ReadersNeverSeeAHalfDoneUpdate) {
  const std::string a(31, 'a');
  const std::string b(31, 'b');
  // Sets one of the two expected names before any read, so that an initial value is not counted as
  // a partial update. Both names have 31 characters, the most the field holds.
  config_.UpdateDeviceInfo([&](DeviceInfo* info) { CopyToField(info->device_name, a); });
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done; ++i) {
      // Two steps, which a reader must never see apart.
      config_.UpdateDeviceInfo([&](DeviceInfo* info) {
        memset(info->device_name, 0, sizeof(info->device_name));
        CopyToField(info->device_name, i % 2 ? a : b);
      });
    }
  });
  int partial = 0;
  for (int read = 0; read < 50000; ++read) {
    const std::string name = config_.GetDeviceInfo().device_name;
    // An empty or mixed name means the reader saw the record between the clearing and the copy.
    if (name != a && name != b) ++partial;
  }
  // The writer loops until this flag is set, so it must come before join. No fatal assertion may
  // stand between thread start and join, as leaving early would destroy a running thread and
  // terminate the program.
  done = true;
  writer.join();
  EXPECT_EQ(partial, 0);
}

}  // namespace
