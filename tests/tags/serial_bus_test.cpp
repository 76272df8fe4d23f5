/*
 * Runs SerialBus against a temporary device root, where plain files play the device nodes and the
 * two mode settings. DetectSerialPort picks the port name, InitSerialAccess also makes the lock
 * ready, and ConfigureUartMode takes that lock before it touches the settings. Port state is read
 * from the process-wide statistics, which outlive a single test. What happened is judged by file
 * contents, by that state and by the main log.
 */
#include "tags/serial_bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/statistics.h"
#include "runtime/device_path.h"
#include "runtime/logger.h"
#include "runtime/timer.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace {

const char kModeFile[] = "sys/devices/platform/78b0000.serial/rs_mode";
const char kTermFile[] = "sys/devices/platform/78b0000.serial/rs485_term";
const char kMissing[] = "<missing>";

uint32_t PortState() { return GetStatistics().serial_port_state.load(); }

// A device root in a temporary directory, with the main log written into it.
class SerialBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_root_ = DeviceRoot();
    SetDeviceRoot(root_.path());
    // The name x is not used again; the call is there so that the logs directory exists before the
    // logger writes into it.
    root_.Make("logs/x");
    MainLog().SetLogDirectory((root_.path() + "/logs").c_str());
    MainLog().SetLevel(Logger::kLevelDebug);
    MainLog().SetFileLogging(1);
  }
  void TearDown() override {
    // The main log is shared by the whole process, so it must stop writing here before root_ is
    // destroyed together with its directory.
    MainLog().SetFileLogging(0);
    MainLog().SetLevel(Logger::kLevelError);
    SetDeviceRoot(saved_root_);
  }

  void AddDevice(const std::string& name) const { root_.WriteFile("dev/" + name, ""); }
  void SetFile(const char* relative, const std::string& contents) const {
    // kMissing leaves the file absent, and FileText returns the same marker for an absent file, so
    // one table can state both conditions.
    if (contents != kMissing) root_.WriteFile(relative, contents);
  }
  std::string FileText(const char* relative) const {
    return root_.Exists(relative) ? root_.ReadFile(relative) : kMissing;
  }
  std::string LogText() const { return root_.ReadFile("logs/ravix-log-01.txt"); }
  static size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  TempDir root_;
  std::string saved_root_;
};

TEST_F(SerialBusTest, DetectsTheFirstPresentPort) {
  const struct {
    std::vector<std::string> present;
    std::string expected;
  } cases[] = {
      {{"ttyUSB0", "ttyHS0", "ttyMSM0"}, "/dev/ttyUSB0"},
      {{"ttyMSM0", "ttyHS0"}, "/dev/ttyHS0"},
      {{"ttyMSM0"}, "/dev/ttyMSM0"},
  };
  // The order of preference is ttyUSB0, ttyHS0, ttyMSM0. The second row creates ttyMSM0 first to
  // show that creation order does not count.
  for (const auto& c : cases) {
    // A new root for each row, because device files of the previous row would still be found
    // otherwise.
    TempDir root;
    SetDeviceRoot(root.path());
    for (const std::string& name : c.present) root.WriteFile("dev/" + name, "");
    GetStatistics().serial_port_state.store(Statistics::kPortClosed);
    SerialBus bus;
    bus.DetectSerialPort();
    EXPECT_EQ(bus.PortName(), c.expected);
    // PortName leaves out the device root and DevicePath includes it; the latter is the one to
    // open or unlink.
    EXPECT_EQ(bus.DevicePath(), root.path() + c.expected);
    EXPECT_EQ(PortState(), Statistics::kPortClosed);
  }
}

TEST_F(SerialBusTest, NoPortIsReportedOnce) {
  SerialBus bus;
  bus.InitSerialAccess(UartModeSettings());
  EXPECT_EQ(bus.PortName(), "");
  EXPECT_EQ(PortState(), Statistics::kPortMissing);
  const std::string log = LogText();
  EXPECT_EQ(Occurrences(log, "[ERROR] SP : Cannot detect USART port on DE30 board."), 1u) << log;
  EXPECT_EQ(Occurrences(log, "SP : Set serial port name to ''."), 1u) << log;
  EXPECT_EQ(bus.CheckSerialPortPresent(), 0);
}

// State of the two files before the call, the settings asked for, and the state afterwards. An
// untouched file keeps its word and newline, while a written one holds a bare 0 or 1, so the text
// itself reveals whether a write took place.
struct ModeCase {
  const char* mode_before;
  const char* term_before;
  int32_t wanted_mode;
  int32_t wanted_term;
  const char* mode_after;
  const char* term_after;
};

TEST_F(SerialBusTest, WritesOnlyWhatDiffers) {
  const ModeCase cases[] = {
      {"RS485\n", "ENABLED\n", 1, 1, "RS485\n", "ENABLED\n"},
      {"RS485\n", "DISABLED\n", 0, 0, "0", "DISABLED\n"},
      {"RS232\n", "DISABLED\n", 1, 1, "1", "1"},
      {"RS232\n", "ENABLED\n", 1, 1, "1", "ENABLED\n"},
      {"RS485\n", "ENABLED\n", 0, 1, "0", "ENABLED\n"},
      // unreadable files count as RS-232 and as no termination
      {kMissing, kMissing, 1, 0, "1", kMissing},
      {kMissing, kMissing, 0, 1, kMissing, "1"},
  };
  AddDevice("ttyHS0");
  SerialBus bus;
  bus.InitSerialAccess(UartModeSettings());
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode_before) + " / " + c.term_before);
    // Files left by the previous row have to go first, or a kMissing row would find them.
    unlink(root_.Make(kModeFile).c_str());
    unlink(root_.Make(kTermFile).c_str());
    SetFile(kModeFile, c.mode_before);
    SetFile(kTermFile, c.term_before);
    UartModeSettings mode;
    mode.uart_mode = c.wanted_mode;
    mode.enable_termination = c.wanted_term;
    EXPECT_EQ(bus.ConfigureUartMode(mode), kOk);
    EXPECT_EQ(FileText(kModeFile), c.mode_after);
    EXPECT_EQ(FileText(kTermFile), c.term_after);
  }
}

TEST_F(SerialBusTest, UsbAdapterHasNoModeToSet) {
  AddDevice("ttyUSB0");
  SetFile(kModeFile, "RS232\n");
  SerialBus bus;
  UartModeSettings mode;
  mode.uart_mode = 1;
  mode.enable_termination = 1;
  // The settings ask for RS-485 with termination, yet with a USB adapter as the port neither file
  // is written or created.
  bus.InitSerialAccess(mode);
  EXPECT_EQ(bus.PortName(), "/dev/ttyUSB0");
  EXPECT_EQ(FileText(kModeFile), "RS232\n");
  EXPECT_EQ(FileText(kTermFile), kMissing);
}

TEST_F(SerialBusTest, ModeChangeWaitsForTheBus) {
  AddDevice("ttyHS0");
  SetFile(kModeFile, "RS232\n");
  SerialBus bus;
  bus.InitSerialAccess(UartModeSettings());
  // The test thread holds the bus, so ConfigureUartMode in the other thread has to block before
  // its first write.
  ASSERT_EQ(bus.LockSerialAccess(), kOk);
  UartModeSettings mode;
  mode.uart_mode = 1;
  std::atomic<bool> done{false};
  std::thread configure([&] {
    bus.ConfigureUartMode(mode);
    done.store(true);
  });
  SleepMs(100);  // a transaction in progress on the bus
  EXPECT_FALSE(done.load());
  EXPECT_EQ(FileText(kModeFile), "RS232\n");
  // Must come before the join, since the other thread cannot finish while the lock is held.
  ASSERT_EQ(bus.UnlockSerialAccess(), kOk);
  configure.join();
  EXPECT_EQ(FileText(kModeFile), "1");
}

TEST_F(SerialBusTest, LockNeverInitialised) {
  AddDevice("ttyHS0");
  SetFile(kModeFile, "RS232\n");
  SerialBus bus;
  // Detection alone finds the port but does not prepare the lock; that takes InitSerialAccess.
  // Locking, unlocking, the guard and the mode change then all report kErrNoSerialLock, and the
  // mode file stays as it was.
  bus.DetectSerialPort();
  EXPECT_FALSE(bus.IsLockReady());
  EXPECT_EQ(bus.LockSerialAccess(), kErrNoSerialLock);
  EXPECT_EQ(bus.UnlockSerialAccess(), kErrNoSerialLock);
  SerialAccessGuard guard(&bus);
  EXPECT_EQ(guard.Result(), kErrNoSerialLock);
  UartModeSettings mode;
  mode.uart_mode = 1;
  EXPECT_EQ(bus.ConfigureUartMode(mode), kErrNoSerialLock);
  EXPECT_EQ(FileText(kModeFile), "RS232\n");
}

TEST_F(SerialBusTest, GuardReleasesTheLock) {
  SerialBus bus;
  bus.InitSerialAccess(UartModeSettings());
  {
    SerialAccessGuard guard(&bus);
    ASSERT_EQ(guard.Result(), kOk);
  }
  // A second thread is used because a lock that its owner may take twice would let the same thread
  // in even if the guard had kept it.
  std::thread other([&] {
    SerialAccessGuard guard(&bus);
    EXPECT_EQ(guard.Result(), kOk);
  });
  other.join();
}

TEST_F(SerialBusTest, VanishedPortIsClosed) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  root_.Make("dev/x");
  // The port is a link to a pseudo-terminal, so removing the link makes the device path vanish
  // while the opened line itself stays alive.
  ASSERT_EQ(symlink(pty.slave_path().c_str(), (root_.path() + "/dev/ttyHS0").c_str()), 0);
  SerialBus bus;
  bus.InitSerialAccess(UartModeSettings());
  ASSERT_EQ(bus.Port().Open(bus.DevicePath(), SerialPortSettings()), kOk);
  // Set by hand so that the later change to kPortMissing can be told apart from a state left by
  // another test.
  GetStatistics().serial_port_state.store(Statistics::kPortOpen);
  EXPECT_EQ(bus.CheckSerialPortPresent(), 1);
  EXPECT_EQ(PortState(), Statistics::kPortOpen);

  ASSERT_EQ(unlink(bus.DevicePath().c_str()), 0);
  EXPECT_EQ(bus.CheckSerialPortPresent(), 0);
  EXPECT_EQ(PortState(), Statistics::kPortMissing);
  EXPECT_EQ(bus.Port().IsOpen(), 0);
  EXPECT_EQ(Occurrences(LogText(), "Serial Port Missing. Close opened port."), 1u);
}

}  // namespace
