/*
 * Checks that queued alarms come out oldest first, that queueing one requests a data push, and
 * that a full queue gives up its oldest entries for new ones.
 */
#include "notify/alarm_queue.h"

#include <gtest/gtest.h>

#include "app/service_requests.h"

namespace {

AlarmRecord Alarm(uint32_t id) {
  AlarmRecord record;
  record.id = id;
  record.alarm_kind = 2;
  return record;
}

TEST(AlarmQueueTest, AlarmsInOrderAndEachAsksForAPush) {
  AlarmQueue queue;
  // The request flag is process-wide and taking it clears it, so a leftover from earlier is
  // removed first.
  GetServiceRequests().TakeForceDataPush();
  queue.QueueAlarm(Alarm(1));
  EXPECT_TRUE(GetServiceRequests().TakeForceDataPush());
  queue.QueueAlarm(Alarm(2));
  AlarmRecord taken;
  ASSERT_TRUE(queue.TakeAlarm(&taken));
  EXPECT_EQ(taken.id, 1u);
  ASSERT_TRUE(queue.TakeAlarm(&taken));
  EXPECT_EQ(taken.id, 2u);
  EXPECT_FALSE(queue.TakeAlarm(&taken));
}

TEST(AlarmQueueTest, AFullQueueDropsTheOldest) {
  AlarmQueue queue;
  // Two more than fit: alarms 1 and 2 are dropped, so 3 comes out first.
  for (uint32_t id = 1; id <= AlarmQueue::kCapacity + 2; ++id) queue.QueueAlarm(Alarm(id));
  EXPECT_EQ(queue.Size(), AlarmQueue::kCapacity);
  AlarmRecord taken;
  ASSERT_TRUE(queue.TakeAlarm(&taken));
  EXPECT_EQ(taken.id, 3u);
}

}  // namespace
