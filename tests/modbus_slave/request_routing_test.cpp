// Routing of received requests: the device's own, forwarded to the RS-485
// bus (a slave written on libmodbus behind a pseudo-terminal linked as
// "/dev/ttyHS0"), and refused.
#include "modbus_slave/request_routing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/device_config.h"
#include "modbus_slave/modbus_request.h"
#include "modbus_slave/vtb_state.h"
#include "runtime/timer.h"
#include "support/hex_bytes.h"
#include "support/modbus_peer_test.h"
#include "support/modbus_slave_frames.h"
#include "tags/modbus_rs485_driver.h"

namespace {

constexpr uint8_t kOwnSlave = 1;
// Short, so that the silent slave test ends soon, yet long enough to tell a refusal made here from
// a request that waited on the bus.
constexpr int32_t kReadTimeoutMs = 200;

// The bridge flag decides whether requests for other slaves are forwarded. The request delay is
// set to zero so that it adds nothing to the times measured below.
void SetBridge(uint8_t bridge) {
  GetDeviceConfig().UpdateDeviceInfo([bridge](DeviceInfo* info) {
    info->rtu_address = kOwnSlave;
    info->bridge = bridge;
    info->rtu_request_delay_ms = 0;
  });
}

class RequestRoutingTest : public ModbusPeerTest {
 protected:
  void SetUp() override {
    ModbusPeerTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be checked here
    // before going on.
    if (IsSkipped()) return;
    PeripheralSettings peripherals;
    SetPeripheralSettingsDefaults(&peripherals);
    peripherals.rs485.read_timeout_ms = kReadTimeoutMs;
    GetDeviceConfig().SetPeripheralSettings(peripherals);
    SetBridge(1);
  }

  // Starts slave 5 on the linked terminal. It must run before a test routes anything to the bus;
  // the test without a bridge does not need it.
  void StartBusSlave() {
    const std::string link = root_.PathOf("/dev/ttyHS0");
    ASSERT_EQ(StartPeer("libmodbus-rtu-slave", {"--link", link, "--slave", "5"}), link);
    ModbusRS485Driver& driver = GetModbusRS485Driver();
    driver.InitSerialAccess();
    // The process-wide driver may still hold the line of an earlier test's peer.
    SerialAccessGuard guard(&driver.Bus());
    if (guard.Result() == kOk && driver.Bus().Port().IsOpen()) driver.Bus().Port().Close();
  }

  // Routes a request (hex, without CRC); the reply as hex.
  std::string Route(const std::string& request, uint32_t thread_id = 7,
                    RequestRoute* route = nullptr, ErrorCode* result = nullptr) {
    // Parses into the shared record, routes it and reads the reply from the same record. The reply
    // ends in its CRC, so expected texts go through WithCrc. The thread id matters for the
    // datasnapshot registers, where it names the holder.
    const std::vector<uint8_t> bytes = HexBytes(request);
    EXPECT_EQ(ParseModbusRequest(bytes.data(), static_cast<uint32_t>(bytes.size()), record_.get()),
              kOk);
    const RouteOutcome outcome = RouteRequest(record_.get(), thread_id);
    if (route != nullptr) *route = outcome.route;
    if (result != nullptr) *result = outcome.result;
    return HexText(record_->response, record_->responseLength);
  }

  std::unique_ptr<ModbusTransaction> record_{new ModbusTransaction};
};

struct ForwardCase {
  const char* request;
  const char* reply;  // without CRC
};

// The cases run in order on one slave and build on each other: 12 34 is written to register 10
// before it is read back. Coils 0 to 3 first read 0A, coils 1 and 3 on; after coil 0 is set and
// coils 1 to 3 are cleared they read 01.
TEST_F(RequestRoutingTest, EveryFunctionReachesTheBusSlaveAndItsAnswerComesBack) {
  ASSERT_NO_FATAL_FAILURE(StartBusSlave());
  // The slave's map: holding register a = 40001 + a, input register a =
  // 30001 + a, coil a = a % 2, discrete input a = 1 for multiples of 3.
  const ForwardCase cases[] = {
      {"05 03 00 00 00 02", "05 03 04 9C 41 9C 42"},
      {"05 03 03 E7 00 01", "05 03 02 A0 28"},
      {"05 04 00 00 00 01", "05 04 02 75 31"},
      {"05 01 00 00 00 04", "05 01 01 0A"},
      {"05 02 00 00 00 04", "05 02 01 09"},
      {"05 06 00 0A 12 34", "05 06 00 0A 12 34"},
      {"05 03 00 0A 00 01", "05 03 02 12 34"},
      {"05 10 00 0B 00 02 04 00 07 00 08", "05 10 00 0B 00 02"},
      {"05 03 00 0A 00 03", "05 03 06 12 34 00 07 00 08"},
      {"05 05 00 00 FF 00", "05 05 00 00 FF 00"},
      {"05 0F 00 01 00 03 01 00", "05 0F 00 01 00 03"},
      {"05 01 00 00 00 04", "05 01 01 01"},
      // The slave's own exception is relayed as it sent it.
      {"05 03 2E E0 00 01", "05 83 02"},
      {"05 03 03 E8 00 01", "05 83 02"},
  };
  for (const ForwardCase& c : cases) {
    // Starts at a value that would fail the check, so a route left unset is noticed.
    RequestRoute route = RequestRoute::kHost;
    EXPECT_EQ(Route(c.request, 7, &route), WithCrc(c.reply)) << c.request;
    EXPECT_EQ(route, RequestRoute::kRemoteForwarded) << c.request;
  }
}

TEST_F(RequestRoutingTest, ASilentSlaveIsASlaveDeviceFailureAfterTheReadTimeout) {
  ASSERT_NO_FATAL_FAILURE(StartBusSlave());
  const int64_t start = MonotonicMs();
  ErrorCode result = kOk;
  // No slave 6 is on the bus, so the request is sent and runs into the read timeout, which becomes
  // exception 4.
  EXPECT_EQ(Route("06 03 00 00 00 01", 7, nullptr, &result), WithCrc("06 83 04"));
  // The 10 ms allow for rounding between the timeout and this clock.
  EXPECT_GE(MonotonicMs() - start, kReadTimeoutMs - 10);
  EXPECT_EQ(result, kErrModbusTimeout);
  EXPECT_EQ(Route("05 03 00 00 00 01"), WithCrc("05 03 02 9C 41")) << "the bus serves on";
}

TEST_F(RequestRoutingTest, WhatTheBusCannotServeIsAnsweredHere) {
  ASSERT_NO_FATAL_FAILURE(StartBusSlave());
  struct RefusedCase {
    const char* request;
    const char* reply;
    ErrorCode result;
  };
  // In order: a function the bus side does not forward, a read of zero registers, and a write of
  // two registers whose byte count says 2 where 4 are needed.
  const RefusedCase cases[] = {
      {"05 14 00 01 05", "05 94 01", kErrModbusFunction},
      {"05 03 00 00 00 00", "05 83 03", kErrWriteCount},
      {"05 10 00 00 00 02 02 00 01", "05 90 03", kErrWriteCount},
  };
  for (const RefusedCase& c : cases) {
    RequestRoute route = RequestRoute::kHost;
    ErrorCode result = kOk;
    const int64_t start = MonotonicMs();
    EXPECT_EQ(Route(c.request, 7, &route, &result), WithCrc(c.reply)) << c.request;
    // A request that had waited for a silent slave would take at least the read timeout.
    EXPECT_LT(MonotonicMs() - start, kReadTimeoutMs) << "never sent: " << c.request;
    EXPECT_EQ(route, RequestRoute::kRemoteRefused) << c.request;
    EXPECT_EQ(result, c.result) << c.request;
  }
}

TEST_F(RequestRoutingTest, WithoutBridgeOtherSlavesAreNotServed) {
  SetBridge(0);
  RequestRoute route = RequestRoute::kHost;
  EXPECT_EQ(Route("05 03 00 00 00 01", 7, &route), WithCrc("05 83 02"));
  EXPECT_EQ(route, RequestRoute::kWrongSlave);
  // Slave 0, the broadcast address, is served by the device itself, and the reply keeps the 00.
  EXPECT_EQ(Route("00 03 00 00 00 01", 7, &route), WithCrc("00 03 02 00 09"));
  EXPECT_EQ(route, RequestRoute::kHost);
  EXPECT_EQ(Route("01 03 00 00 00 01", 7, &route), WithCrc("01 03 02 00 09"));
  EXPECT_EQ(route, RequestRoute::kHost);
}

TEST_F(RequestRoutingTest, DatasnapshotRegistersServeOneThreadAtATime) {
  ASSERT_NO_FATAL_FAILURE(StartBusSlave());
  // Address 0x22 is 34, and 40001 + 34 = 40035. The slave holds that same number there, 9C 63.
  const char kDatasnapshotRead[] = "05 03 00 22 00 01";  // 40035
  RequestRoute route = RequestRoute::kHost;
  // The first read makes thread 11 the holder. Thread 12 then gets exception 6 for this register,
  // while other registers stay open to it.
  EXPECT_EQ(Route(kDatasnapshotRead, 11, &route), WithCrc("05 03 02 9C 63"));
  EXPECT_EQ(Route(kDatasnapshotRead, 12, &route), WithCrc("05 83 06"));
  EXPECT_EQ(route, RequestRoute::kRemoteBusy);
  EXPECT_EQ(Route("05 03 00 23 00 01", 12, &route), WithCrc("05 03 02 9C 64"))
      << "40036 is not a datasnapshot read";
  GetVtbState().RemoveDatasnapshotUser(11);
  EXPECT_EQ(Route(kDatasnapshotRead, 12, &route), WithCrc("05 03 02 9C 63"));
  // The holder is kept in process-wide state, so it is given up here, or later tests would find
  // the registers taken.
  GetVtbState().RemoveDatasnapshotUser(12);
}

}  // namespace
