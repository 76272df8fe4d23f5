/*
 * Checks who may use the datasnapshot registers and which requests count as using them. A thread
 * takes the role, keeps it through renewals and frees it for others by giving it up; the request
 * check looks at function and address together.
 */
#include "modbus_slave/vtb_state.h"

#include <gtest/gtest.h>

#include "tags/modbus_protocol.h"

namespace {

TEST(VtbStateTest, OneHolderUntilItGivesTheRoleUp) {
  VtbState state;
  const uint32_t a = 11;
  const uint32_t b = 12;
  EXPECT_FALSE(state.IsDatasnapshotBlocked(a));
  EXPECT_EQ(state.SetDatasnapshotUser(a), kOk);
  // Returns kOk although A keeps the role, so success does not mean that the role was obtained. A
  // caller has to ask IsDatasnapshotBlocked.
  EXPECT_EQ(state.SetDatasnapshotUser(b), kOk);
  EXPECT_TRUE(state.IsDatasnapshotBlocked(b)) << "B cannot take the role from A";
  EXPECT_FALSE(state.IsDatasnapshotBlocked(a));
  EXPECT_EQ(state.SetDatasnapshotUser(a), kOk) << "renewal";
  // Removal by a thread that is not the holder also returns kOk and changes nothing.
  EXPECT_EQ(state.RemoveDatasnapshotUser(b), kOk);
  EXPECT_TRUE(state.IsDatasnapshotBlocked(b)) << "only the holder gives it up";
  EXPECT_EQ(state.RemoveDatasnapshotUser(a), kOk);
  EXPECT_FALSE(state.IsDatasnapshotBlocked(b));
  EXPECT_EQ(state.SetDatasnapshotUser(b), kOk);
  EXPECT_TRUE(state.IsDatasnapshotBlocked(a));
}

TEST(VtbStateTest, RequestsOnTheDatasnapshotRegisters) {
  // Addresses lie on both sides of the limits, such as 40172 and 40173. The function matters as
  // well: 40036 counts when written but not when read.
  const struct {
    uint32_t function;
    int32_t address;
    bool vtb;
  } cases[] = {
      {kModbusReadHoldingRegisters, 40035, true},    {kModbusReadHoldingRegisters, 40036, false},
      {kModbusReadHoldingRegisters, 40050, false},   {kModbusReadHoldingRegisters, 40051, true},
      {kModbusReadHoldingRegisters, 40172, true},    {kModbusReadHoldingRegisters, 40173, false},
      {kModbusReadHoldingRegisters, 40019, false},  // a write register, but read
      {kModbusWriteSingleRegister, 40036, true},     {kModbusWriteSingleRegister, 40035, false},
      {kModbusWriteMultipleRegisters, 40019, true},  {kModbusWriteMultipleRegisters, 40038, true},
      {kModbusWriteMultipleRegisters, 40039, false}, {kModbusReadInputRegisters, 40035, false},
      {kModbusWriteSingleCoil, 40036, false},
  };
  for (const auto& test : cases) {
    // The braces zero the other fields, so function and address alone decide.
    ModbusTransaction request{};
    request.function = test.function;
    request.address = test.address;
    EXPECT_EQ(IsVtbRequest(request), test.vtb) << test.function << " " << test.address;
  }
}

}  // namespace
