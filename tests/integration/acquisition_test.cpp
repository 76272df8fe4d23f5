// The running service acquires and logs data: a libmodbus RTU slave on the
// RS-485 port (a pseudo-terminal linked as dev/ttyHS0), a libmodbus TCP
// server on loopback and the board's own inputs are polled, data records
// carry the calculated values of the tags' scaling and equations on their
// log periods, and alarm records follow the limits. The libmodbus peers
// serve holding register a as 40001 + a and input register a as 30001 + a.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datalog/log_records.h"
#include "support/service_process.h"
#include "support/test_device_root.h"
#include "support/tool_process.h"
#include "support/wait.h"

namespace {

constexpr int kLimitMs = 10000;

std::string TagFile(const std::string& keys) { return "VERSION = 15\nIS_LOG_ENABLED = 1\n" + keys; }

template <typename Record, size_t kSize, bool (*Decode)(const uint8_t*, Record*)>
std::vector<Record> RecordsIn(const TestDeviceRoot& root, const std::string& prefix) {
  std::vector<Record> records;
  for (const std::string& name : root.ListDataFiles()) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string bytes = root.ReadDataFile(name);
    for (size_t at = 0; at + kSize <= bytes.size(); at += kSize) {
      Record record;
      EXPECT_TRUE(Decode(reinterpret_cast<const uint8_t*>(bytes.data() + at), &record)) << name;
      records.push_back(record);
    }
  }
  return records;
}

std::vector<DataRecord> DataRecords(const TestDeviceRoot& root) {
  return RecordsIn<DataRecord, kDataRecordSize, DecodeDataRecord>(root, "np.data.");
}

std::vector<AlarmRecord> AlarmRecords(const TestDeviceRoot& root) {
  return RecordsIn<AlarmRecord, kAlarmRecordSize, DecodeAlarmRecord>(root, "np.alarms.");
}

// The newest data record of each tag.
std::map<int32_t, DataRecord> NewestDataByTag(const TestDeviceRoot& root) {
  std::map<int32_t, DataRecord> newest;
  for (const DataRecord& record : DataRecords(root)) newest[record.tag_id] = record;
  return newest;
}

bool HasAlarm(const TestDeviceRoot& root, int32_t tag_id, uint32_t kind) {
  for (const AlarmRecord& alarm : AlarmRecords(root)) {
    if (alarm.tag_id == tag_id && alarm.alarm_kind == kind) return true;
  }
  return false;
}

class AcquisitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"libmodbus-rtu-slave", "libmodbus-tcp-server"}) {
      if (access(ToolPath(tool).c_str(), X_OK) != 0) GTEST_SKIP() << tool << " was not built";
    }
  }

  // Starts a peer; the rest of its "ready " line.
  std::string StartPeer(const std::string& tool, const std::vector<std::string>& arguments) {
    peers_.emplace_back(new ToolProcess(ToolPath(tool), arguments));
    return peers_.back()->WaitForLine("ready ");
  }

  TestDeviceRoot root_;
  std::vector<std::unique_ptr<ToolProcess>> peers_;
};

TEST_F(AcquisitionTest, PollsEveryKindOfTagAndLogsDataAndAlarms) {
  const std::string link = root_.PathOf("/dev/ttyHS0");
  ASSERT_EQ(StartPeer("libmodbus-rtu-slave", {"--link", link, "--lifetime", "30000"}), link);
  const std::string tcp_port = StartPeer("libmodbus-tcp-server", {"--lifetime", "30000"});
  ASSERT_GT(atoi(tcp_port.c_str()), 0);

  root_.WriteConfig("app_cfg.txt", "LOG_LEVEL = 2\n");
  root_.WriteConfig("dev_info.txt",
                    "RUN = 1\nRTU = 1\nMB_IP_DELAY = 0\nMB_REGS_PER_PACKET = 128\n");
  root_.WriteConfig("periph_info.txt", "RS485_READ_TIMEOUT = 200\n");
  root_.WriteFile(board::kAnalogInputFile, "1700\n");
  root_.SetGpio(2, '0');  // digital input 1 on (active low)
  // 40011 reads 40011: scaled 40000..40100 to 0..100 gives 11, then 2 x + 1.
  root_.WriteConfig("tag0_info.txt",
                    TagFile("ID = 1\nTYPE = 6\nMB_RTU = 1\nMB_REG = 40011\nMB_VAL_TYPE = 1\n"
                            "LOG_PERIOD = 1\nSCALING_ENABLED = 1\nSCALE_RAW_LOW = 40000\n"
                            "SCALE_RAW_HIGH = 40100\nSCALE_ENG_LOW = 0\nSCALE_ENG_HIGH = 100\n"
                            "EQ_TYPE = 1\nPARAM_A = 2\nPARAM_B = 1\n"
                            "ALARM_TYPE = 1\nALARM_HI = 20\nALARM_HI_ON = 1\n"));
  // Input register 30005 reads 30005: 0.5 x - 15000 gives 2.5, below LO.
  root_.WriteConfig("tag1_info.txt",
                    TagFile("ID = 2\nTYPE = 14\nMB_RTU = 1\nMB_TYPE = 2\nMB_REG = 30005\n"
                            "MB_VAL_TYPE = 1\nMB_TCP_REMOTE_ADDR = 127.0.0.1\n"
                            "MB_TCP_REMOTE_PORT = " +
                            tcp_port +
                            "\nLOG_PERIOD = 1\n"
                            "EQ_TYPE = 1\nPARAM_A = 0.5\nPARAM_B = -15000\n"
                            "ALARM_TYPE = 1\nALARM_LO = 5\nALARM_LO_ON = 1\n"));
  // The analog input reads 1700 / 0.17 / 1000 = 10: 3 x^2 gives 300.
  root_.WriteConfig("tag2_info.txt", TagFile("ID = 3\nTYPE = 0\nADDR = 30004\nLOG_PERIOD = 1\n"
                                             "EQ_TYPE = 2\nPARAM_A = 3\nPARAM_B = 2\n"));
  // Digital input 1 with an alarm on every change.
  root_.WriteConfig("tag3_info.txt",
                    TagFile("ID = 4\nTYPE = 2\nADDR = 10001\nLOG_PERIOD = 1\nALARM_TYPE = 2\n"));
  root_.WriteStandInProgram("modprobe", "exit 0");
  ServiceOptions options;
  options.path_prefix = root_.StandInDirectory();
  ServiceProcess service(root_.path());
  ASSERT_TRUE(service.Start(options));

  std::map<int32_t, DataRecord> newest;
  ASSERT_TRUE(WaitUntil(
      [&] {
        newest = NewestDataByTag(root_);
        return newest.size() == 4;
      },
      kLimitMs, 100))
      << root_.ReadLog();
  EXPECT_FLOAT_EQ(newest[1].raw_value, 40011.0f);
  EXPECT_FLOAT_EQ(newest[1].calculated_value, 23.0f);
  EXPECT_FLOAT_EQ(newest[2].raw_value, 30005.0f);
  EXPECT_FLOAT_EQ(newest[2].calculated_value, 2.5f);
  EXPECT_FLOAT_EQ(newest[3].raw_value, 10.0f);
  EXPECT_FLOAT_EQ(newest[3].calculated_value, 300.0f);
  EXPECT_FLOAT_EQ(newest[4].calculated_value, 1.0f);
  EXPECT_NE(newest[1].time, 0u) << "records carry wall time";

  EXPECT_TRUE(
      WaitUntil([&] { return HasAlarm(root_, 1, 2) && HasAlarm(root_, 2, 4); }, kLimitMs, 100))
      << "HI of tag 1 and LO of tag 2";
  EXPECT_FALSE(HasAlarm(root_, 4, 6)) << "no change yet";
  root_.SetGpio(2, '1');
  EXPECT_TRUE(WaitUntil([&] { return HasAlarm(root_, 4, 6); }, kLimitMs, 100))
      << "the input's change";

  // One data record per tag per log period (1 s), not one per reading
  // (every few milliseconds): a tag's records are whole seconds apart.
  std::map<int32_t, std::vector<uint32_t>> times;
  ASSERT_TRUE(WaitUntil(
      [&] {
        times.clear();
        for (const DataRecord& record : DataRecords(root_))
          times[record.tag_id].push_back(record.time);
        for (const auto& tag : times) {
          if (tag.second.size() < 3) return false;
        }
        return times.size() == 4;
      },
      kLimitMs, 100));
  for (const auto& tag : times) {
    for (size_t i = 1; i < tag.second.size(); ++i) {
      EXPECT_GT(tag.second[i], tag.second[i - 1]) << "tag " << tag.first;
    }
  }

  const ProcessExit exit = service.Stop(SIGTERM, kLimitMs);
  EXPECT_TRUE(exit.Succeeded()) << exit.Describe();
  EXPECT_EQ(AlarmRecords(root_).size(), 3u) << "each alarm once";
}

}  // namespace
