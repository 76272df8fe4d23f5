/*
 * Fills a ModbusTransaction with junk and verifies that ClearTransaction zeroes its lengths,
 * exception fields, function and values.
 */
#include "tags/modbus_transaction.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ModbusTransactionTest, ClearingForgetsThePreviousExchange) {
  ModbusTransaction transaction;
  // With non-zero bytes throughout, a checked field that clearing skipped cannot pass.
  memset(&transaction, 0x5A, sizeof(transaction));
  ClearTransaction(&transaction);
  EXPECT_EQ(transaction.requestLength, 0u);
  EXPECT_EQ(transaction.responseLength, 0u);
  EXPECT_EQ(transaction.exceptionFlag, 0u);
  EXPECT_EQ(transaction.exceptionCode, 0);
  EXPECT_EQ(transaction.valueCount, 0);
  EXPECT_EQ(transaction.function, 0u);
  for (uint32_t value : transaction.values) ASSERT_EQ(value, 0u);
}

}  // namespace
