// The Modbus RTU logger's passes with the bus replaced by scripted answers,
// so the exact request bytes and the decoding of exact answer bytes can be
// checked; its runs against a real libmodbus slave are in
// modbus_logger_peer_test.cpp.
#include "tags/modbus_rtu_logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/statistics.h"
#include "support/config_root.h"
#include "support/hex_bytes.h"
#include "support/tag_record_collector.h"
#include "tags/modbus_master_access.h"

namespace {

// The two possible replies to the logger's question whether it may poll at present. With the
// second, a pass sends nothing.
bool AlwaysRunning() { return true; }
bool NeverRunning() { return false; }

// A pass reads the tags from tags_, sends its requests to the scripted bus and stores the decoded
// values and status back in tags_, while logged values go to records_. The tests look at both
// ends: the request bytes in requests_ and what the pass left in the table and the collector.
class ModbusRtuLoggerTest : public ConfigRootTest {
 protected:
  // The log period is left at its default of zero, so a value read well is logged in the same
  // pass.
  void AddRtuTag(int16_t id, int32_t reg, uint8_t value_type = kValueInt) {
    TagConfig config;
    config.id = id;
    config.type = kTagModbusRtu;
    config.mbRtu = 1;
    config.mbReg = reg;
    config.mbValType = value_type;
    config.isLogEnabled = 1;
    ASSERT_EQ(tags_.AddTag(&config), kOk);
  }

  // The environment points to tags_ of the fixture. Loggers are locals of the tests and so are
  // gone before it.
  LoggerEnvironment Environment() {
    LoggerEnvironment environment;
    environment.tags = &tags_;
    environment.records = records_.Writer();
    environment.running = AlwaysRunning;
    return environment;
  }

  // A bus on which every request gets `answer` (hex, "" for silence) and
  // that keeps the requests it was sent.
  RtuRequestRunner Bus(const std::string& answer) {
    // The answer is captured by value because the logger keeps the runner after Bus has returned,
    // when the caller's string may be gone.
    return [this, answer](ModbusTransaction* transaction) {
      requests_.push_back(HexText(transaction->request, transaction->requestLength));
      const std::vector<uint8_t> bytes = HexBytes(answer);
      // An empty vector may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (!bytes.empty()) memcpy(transaction->response, bytes.data(), bytes.size());
      // The scripted bytes pass the driver's own check of an answer, so CRC errors, exceptions and
      // silence (length 0) give real error codes and not made-up ones.
      return AcceptRtuAnswer(transaction, static_cast<uint32_t>(bytes.size()));
    };
  }

  // Returns a copy, so a test has to fetch the tag again after each pass. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value.
  Tag TagWithId(int16_t id) {
    Tag tag;
    EXPECT_TRUE(tags_.FindTag(static_cast<uint16_t>(id), &tag));
    return tag;
  }

  TagTable tags_;
  TagRecordCollector records_;
  std::vector<std::string> requests_;
};

TEST_F(ModbusRtuLoggerTest, DecodesAFloatAndAnIntFromOneAnswer) {
  AddRtuTag(1, 40001, kValueFloat);
  AddRtuTag(2, 40003);
  ModbusRtuLogger logger(Environment(), Bus("01 03 06 40 48 F5 C3 00 7B 4C 68"));
  logger.RebuildPlan(128);
  logger.RunPass(nullptr);
  // The float takes 40001 and 40002, the integer 40003; they lie side by side and are read with
  // one request for three registers.
  EXPECT_EQ(requests_, (std::vector<std::string>{"01 03 00 00 00 03 05 CB"}));
  // The data bytes 40 48 F5 C3 are 3.14 as a float, high register first; the next two, 00 7B, are
  // 123.
  EXPECT_FLOAT_EQ(TagWithId(1).runtime.calcValue, 3.14f);
  EXPECT_EQ(TagWithId(1).runtime.status, kStatusValid);
  EXPECT_EQ(TagWithId(2).runtime.calcValue, 123.0f);
  EXPECT_EQ(TagWithId(2).runtime.status, kStatusValid);
  ASSERT_EQ(records_.data().size(), 2u) << "logged on their (zero) log period";
  EXPECT_FLOAT_EQ(records_.data()[0].calculated_value, 3.14f);
}

TEST_F(ModbusRtuLoggerTest, FailedRequestsSetTheStatusOfTheirTagsAndAreCountedOnce) {
  struct Case {
    const char* name;
    std::string answer;
    uint8_t status;
    uint32_t exceptions;
    uint32_t failures;
  } cases[] = {
      {"exception 2", "01 83 02 C0 F1", kStatusIllegalAddress, 1, 0},
      {"exception 4", "01 83 04 40 F3", kStatusDeviceFailure, 1, 0},
      {"silence", "", kStatusNoResponse, 0, 1},
      {"bad CRC", "01 03 04 00 01 00 02 00 00", kStatusCommError, 0, 1},
  };
  // The two registers are neighbours and share one request. Its failure must reach both tags but
  // add only one to the counters.
  AddRtuTag(1, 40001);
  AddRtuTag(2, 40002);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Statistics& statistics = GetStatistics();
    // The counters are shared and keep growing, so each case compares the difference and not the
    // total.
    const uint32_t exceptions = statistics.exception_responses.load();
    const uint32_t failures = statistics.failed_requests.load();
    ModbusRtuLogger logger(Environment(), Bus(test.answer));
    logger.RebuildPlan(128);
    logger.RunPass(nullptr);
    EXPECT_EQ(TagWithId(1).runtime.status, test.status);
    EXPECT_EQ(TagWithId(2).runtime.status, test.status);
    // An exception is an answer of the slave and is counted apart from requests that failed.
    EXPECT_EQ(statistics.exception_responses.load() - exceptions, test.exceptions);
    EXPECT_EQ(statistics.failed_requests.load() - failures, test.failures);
  }
  // Covers all four cases: a failed read logs nothing.
  EXPECT_TRUE(records_.data().empty());
}

TEST_F(ModbusRtuLoggerTest, AValueThatNoAnswerHoldsWholeGetsStatus4) {
  // A float here would need 49999 and 50000, but 49999 is the last register of its range.
  AddRtuTag(1, 49999, kValueFloat);
  ModbusRtuLogger logger(Environment(), Bus("01 03 02 00 07 F9 86"));
  logger.RebuildPlan(128);
  logger.RunPass(nullptr);
  // Address 0x270E is 9998, which is 49999 - 40001. Only one register is requested, so the valid
  // answer holds just half of the float.
  EXPECT_EQ(requests_, (std::vector<std::string>{"01 03 27 0E 00 01 EF 7D"}));
  EXPECT_EQ(TagWithId(1).runtime.status, kStatusCommError);
  EXPECT_TRUE(records_.data().empty());
}

TEST_F(ModbusRtuLoggerTest, UnpolledTagsAreNotReadAndGetStatus0) {
  AddRtuTag(1, 40001);
  Tag tag = TagWithId(1);
  // Set to valid beforehand so that the fall to "not read" can be seen.
  tag.runtime.status = kStatusValid;
  ASSERT_EQ(tags_.StoreRuntime(tag), kOk);
  tag.config.isPollingEnabled = 0;
  // Adding a tag with an id already in the table replaces its configuration.
  ASSERT_EQ(tags_.AddTag(&tag.config), kOk);
  ModbusRtuLogger logger(Environment(), Bus("01 03 02 00 07 F9 86"));
  logger.RebuildPlan(128);
  logger.RunPass(nullptr);
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(TagWithId(1).runtime.status, kStatusNotRead);
}

TEST_F(ModbusRtuLoggerTest, ATagChangedSinceThePlanWaitsForTheRebuild) {
  AddRtuTag(1, 40001);
  ModbusRtuLogger logger(Environment(), Bus("01 03 02 00 07 F9 86"));
  logger.RebuildPlan(128);
  Tag tag = TagWithId(1);
  tag.config.mbValType = kValueUint;  // same identity, another decoding
  ASSERT_EQ(tags_.AddTag(&tag.config), kOk);
  // The plan still holds the old type. The pass leaves the tag alone instead of decoding its bytes
  // by outdated settings.
  logger.RunPass(nullptr);
  EXPECT_EQ(TagWithId(1).runtime.status, kStatusNotRead);
  logger.RebuildPlan(128);
  logger.RunPass(nullptr);
  EXPECT_EQ(TagWithId(1).runtime.status, kStatusValid);
  EXPECT_EQ(TagWithId(1).runtime.rawValue, 7u);
}

TEST_F(ModbusRtuLoggerTest, NoRequestOnceStoppedOrWhileNotRunning) {
  AddRtuTag(1, 40001);
  StopRequest stop{1};
  ModbusRtuLogger stopped(Environment(), Bus("01 03 02 00 07 F9 86"));
  // The plan is built in both halves, so the missing requests are due to the stop or the idle
  // state and not to an empty plan. Both buses write to the same requests_.
  stopped.RebuildPlan(128);
  stopped.RunPass(&stop);
  LoggerEnvironment idle = Environment();
  idle.running = NeverRunning;
  ModbusRtuLogger not_running(idle, Bus("01 03 02 00 07 F9 86"));
  not_running.RebuildPlan(128);
  not_running.RunPass(nullptr);
  EXPECT_TRUE(requests_.empty());
}

}  // namespace
