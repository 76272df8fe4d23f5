// Configuration changes racing with tasks that read tags and write their
// readings back. Built with -DRAVIX_TSAN=ON this also checks the locking.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "runtime/logger.h"
#include "support/config_root.h"
#include "tags/tag_table.h"

namespace {

constexpr int kIdRange = 40;

// Every field a reader can check against the id, so a torn or misplaced copy shows.
TagConfig TagForId(int id, int revision) {
  TagConfig config;
  config.id = static_cast<int16_t>(id);
  config.addr = 30000 + id;
  config.virtAddrOffset = static_cast<int16_t>(id);
  snprintf(config.name, sizeof(config.name), "tag-%d-rev-%d", id, revision);
  return config;
}

bool CopyIsConsistent(const Tag& tag) {
  const int id = tag.config.id;
  int name_id = -1;
  int revision = -1;
  if (sscanf(tag.config.name, "tag-%d-rev-%d", &name_id, &revision) != 2) return false;
  const uint32_t raw = tag.runtime.rawValue;
  const bool reading_is_own = raw == 0 || raw == static_cast<uint32_t>(id);
  return name_id == id && tag.config.addr == 30000 + id && tag.config.virtAddrOffset == id &&
         reading_is_own;
}

class TagTableConcurrencyTest : public ConfigRootTest {
 protected:
  void SetUp() override {
    ConfigRootTest::SetUp();
    MainLog().SetFileLogging(0);  // keep the run short; the log has its own tests
  }
};

TEST_F(TagTableConcurrencyTest, ReadersNeverSeeTornTagsAndWriteBacksNeverLandElsewhere) {
  TagTable table;
  std::atomic<bool> done{false};
  std::atomic<int> inconsistent{0};
  std::atomic<int> write_backs{0};

  auto reader = [&](unsigned seed) {
    std::mt19937 random(seed);
    while (!done.load()) {
      const int id = 1 + static_cast<int>(random() % kIdRange);
      Tag copy;
      const bool by_offset = random() % 2 == 0;
      const bool found = by_offset ? table.FindTagByVirtualOffset(static_cast<uint16_t>(id), &copy)
                                   : table.FindTag(static_cast<uint16_t>(id), &copy);
      if (!found) continue;
      if (!CopyIsConsistent(copy) || copy.config.id != id) ++inconsistent;
      // What a logger does: work on the copy, then hand its reading back.
      copy.runtime.rawValue = static_cast<uint32_t>(id);
      copy.runtime.status = kStatusValid;
      if (table.StoreRuntime(copy) == kOk) ++write_backs;
      Tag at_position;
      if (table.GetTagAt(static_cast<int32_t>(random() % kIdRange), &at_position) &&
          !CopyIsConsistent(at_position)) {
        ++inconsistent;
      }
    }
  };

  std::vector<std::thread> readers;
  for (unsigned seed = 1; seed <= 3; ++seed) readers.emplace_back(reader, seed);

  std::mt19937 random(99);
  for (int step = 0; step < 300; ++step) {
    const int id = 1 + static_cast<int>(random() % kIdRange);
    if (random() % 3 == 0) {
      EXPECT_EQ(table.DeleteTag(static_cast<uint16_t>(id)), kOk);
    } else {
      const TagConfig config = TagForId(id, step);
      EXPECT_EQ(table.AddTag(&config), kOk);
    }
  }
  done = true;
  for (std::thread& t : readers) t.join();

  EXPECT_EQ(inconsistent.load(), 0);
  EXPECT_GT(write_backs.load(), 0);
  for (const Tag& tag : table.SnapshotTags()) EXPECT_TRUE(CopyIsConsistent(tag)) << tag.config.name;

  // What is on disk is what the table holds.
  TagTable reloaded;
  ASSERT_EQ(reloaded.LoadTags(), kOk);
  EXPECT_EQ(reloaded.TagIds(), table.TagIds());
}

}  // namespace
