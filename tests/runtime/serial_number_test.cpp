#include "runtime/serial_number.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cm_stand_in.h"
#include "support/test_device_root.h"

namespace {

TEST(SerialNumberTest, ComesFromTheModemToolOrFallsBackToTheDefault) {
  enum class Tool { kAnswers, kFails, kMissing };
  struct Case {
    Tool tool;
    const char* expected;
  } cases[] = {
      {Tool::kAnswers, "DE30-123456"},
      {Tool::kFails, kDefaultSerialNumber},
      {Tool::kMissing, kDefaultSerialNumber},
  };
  for (const Case& c : cases) {
    // A new root for each case keeps an installed tool and its recorded calls from reaching the
    // next one.
    TestDeviceRoot root;
    root.Activate();
    if (c.tool != Tool::kMissing) {
      ASSERT_TRUE(InstallCmStandIn(root));
      SetCmSerialNumber(root, "DE30-123456");
      // The failing tool still has a number to give, so the default shows that its exit status
      // decides.
      SetCmStatus(root, c.tool == Tool::kFails ? 1 : 0);
    }
    char serial[32];
    ReadSerialNumber(serial, sizeof(serial));
    EXPECT_STREQ(serial, c.expected) << static_cast<int>(c.tool);
    if (c.tool != Tool::kMissing) {
      EXPECT_EQ(CmCallArguments(root), std::vector<std::string>{"info fsn"});
    }
  }
}

}  // namespace
