/*
 * Checks two board queries: the supply voltage, read from a device file below a temporary root,
 * and the list of cellular addresses, taken from the machine running the test.
 */
#include "runtime/board.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/device_path.h"
#include "support/temp_dir.h"

namespace {

TEST(BoardTest, SupplyVoltageReadsTheLeadingNumber) {
  TempDir root;
  const std::string saved_root = DeviceRoot();
  SetDeviceRoot(root.path());
  // Drops the leading slash, since the file is written relative to the temporary root.
  const std::string file = std::string(kSupplyVoltagePath).substr(1);
  struct Case {
    const char* contents;
    int32_t expected;
  } cases[] = {
      {"12000\n", 12000},
      {"123456789\n", 1234567},  // only the first seven characters count
      {"4950 mV", 4950},
      {"n/a\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    root.WriteFile(file, c.contents);
    EXPECT_EQ(ReadSupplyVoltage(), c.expected) << "[" << c.contents << "]";
  }
  remove((root.path() + "/" + file).c_str());
  // A missing file gives -1, which keeps it apart from the 0 returned for text without a number.
  EXPECT_EQ(ReadSupplyVoltage(), -1);
  SetDeviceRoot(saved_root);
}

TEST(BoardTest, CellularAddressesRespectTheMaximum) {
  sockaddr_in list[8];
  // Starts at 99 so that a count left unwritten would be noticed.
  int32_t count = 99;
  GetCellularAddresses(list, &count, 0);
  EXPECT_EQ(count, 0);
  GetCellularAddresses(list, &count, 8);
  ASSERT_GE(count, 0);
  ASSERT_LE(count, 8);
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(list[i].sin_family, AF_INET);
}

}  // namespace
