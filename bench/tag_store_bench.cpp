// Figures for the tag stores, each next to a reference measured in the same run:
//   - loading 1000 tag files, against only reading their lines;
//   - finding a tag by id and by virtual address offset among 1000 tags
//     through the table's index, against a linear scan of the records;
//   - adding 1000 value map items one by one, each change saved atomically,
//     against rewriting the file with plain stdio (no sync, no rename).
// Everything runs below a temporary device root, removed at the end.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/key_value_file.h"
#include "runtime/device_path.h"
#include "runtime/timer.h"
#include "tags/tag_file.h"
#include "tags/tag_table.h"
#include "tags/value_map_store.h"

namespace {

constexpr int kTags = 1000;
constexpr int kLookups = 1000000;
volatile int64_t g_sink = 0;  // keeps the measured work from being optimised away

// mkdtemp writes the chosen name over the X characters, so the pattern must be a writable array.
// The return copies it into a string before the array goes away.
std::string MakeTempRoot() {
  char pattern[] = "/tmp/ravix-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    perror("mkdtemp");
    exit(1);
  }
  return pattern;
}

// Passes on the result of remove, so the walk ends at the first entry that cannot be removed.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// mkdir makes one level at a time, so the path grows part by part: /home, /home/root,
// /home/root/ravix and last /home/root/ravix/cfg.
void MakeConfigDirectory(const std::string& root) {
  std::string path;
  for (const char* part : {"/home", "/root", "/ravix", "/cfg"}) {
    path += part;
    mkdir((root + path).c_str(), 0755);
  }
}

// Gives each position its own keys. Ids run from 1000 to 1000 + 999 * 7 = 7993 and fit int16_t.
// Offsets stay distinct for 1000 tags because 13 and 3000 share no factor; position 300, for
// example, gets 3900 % 3000 = 900.
TagConfig BenchTag(int position) {
  TagConfig config;
  config.id = static_cast<int16_t>(1000 + position * 7);
  config.type = kTagModbusRtu;
  config.virtAddrOffset = static_cast<int16_t>((position * 13) % 3000);
  config.mbRtu = static_cast<uint8_t>(1 + position % 20);
  config.mbReg = 40001 + position;
  config.alarmHi = 80.5f;
  snprintf(config.name, sizeof(config.name), "Bench tag %d", position);
  return config;
}

// Writes the tag files first, outside the timed parts, then times reading their lines and loading
// them into a local table. The files stay on disk because BenchLookups loads them again.
void BenchLoading() {
  for (int p = 0; p < kTags; ++p) {
    const TagConfig config = BenchTag(p);
    if (SaveTagFile(p, config) != kOk) {
      fprintf(stderr, "cannot write tag file %d\n", p);
      exit(1);
    }
  }
  double start = MonotonicSeconds();
  size_t lines_read = 0;
  std::vector<KeyValueLine> lines;
  for (int p = 0; p < kTags; ++p) {
    ReadKeyValueFile(TagFilePath(p), &lines);
    lines_read += lines.size();
  }
  const double reference = MonotonicSeconds() - start;

  TagTable table;
  start = MonotonicSeconds();
  table.LoadTags();
  const double loading = MonotonicSeconds() - start;
  printf("load 1000 tag files     : LoadTags %8.2f ms (%6.1f us/tag, %d tags)\n", loading * 1e3,
         loading * 1e6 / kTags, static_cast<int>(table.TagCount()));
  printf("  reference             : read lines only %8.2f ms (%zu lines)\n", reference * 1e3,
         lines_read);
}

// Returns nanoseconds per lookup, going round the key list until kLookups calls are made: 1000
// keys are each looked up 1000 times. The keys must not be empty, as the index is taken modulo
// their count. Loop and modulo costs are in every figure alike.
template <typename Find>
double TimeLookups(const std::vector<uint16_t>& keys, Find find) {
  const double start = MonotonicSeconds();
  int64_t found = 0;
  for (int i = 0; i < kLookups; ++i) found += find(keys[i % keys.size()]);
  // The sum of the results goes into a volatile, so the compiler has to carry out the lookups that
  // produce it.
  g_sink = g_sink + found;
  return (MonotonicSeconds() - start) * 1e9 / kLookups;
}

void BenchLookups() {
  TagTable& table = GetTagTable();
  table.LoadTags();  // the files of BenchLoading
  // The snapshot supplies the keys and is also what the linear scans search, so both sides look
  // for the same tags.
  const std::vector<Tag> records = table.SnapshotTags();
  std::vector<uint16_t> ids;
  std::vector<uint16_t> offsets;
  for (const Tag& tag : records) {
    ids.push_back(static_cast<uint16_t>(tag.config.id));
    offsets.push_back(static_cast<uint16_t>(tag.config.virtAddrOffset));
  }
  // A fixed seed repeats the same order on each run, and shuffling keeps the lookups from walking
  // the records in sequence, which would flatter the caches.
  std::mt19937 random(7);
  std::shuffle(ids.begin(), ids.end(), random);
  std::shuffle(offsets.begin(), offsets.end(), random);

  Tag copy;
  const double by_id = TimeLookups(ids, [&](uint16_t id) { return table.FindTag(id, &copy); });
  const double by_offset = TimeLookups(
      offsets, [&](uint16_t offset) { return table.FindTagByVirtualOffset(offset, &copy); });
  // Sums the returned indexes merely to feed the sink. No tag is copied here, so the gap to
  // FindTag shows what the copy and the rest of that call cost.
  const double index_only = TimeLookups(ids, [&](uint16_t id) { return table.FindTagIndex(id); });
  // Stops at the first match and copies the tag, as FindTag does into the same variable. With 1000
  // distinct keys looked up equally often, a scan passes 500.5 records on average.
  const auto linear = [&records, &copy](auto matches) {
    for (const Tag& tag : records) {
      if (matches(tag)) {
        copy = tag;
        return 1;
      }
    }
    return 0;
  };
  const double scan_id = TimeLookups(ids, [&](uint16_t id) {
    // The keys were cast to uint16_t when collected, so the signed field gets the same cast before
    // the comparison.
    return linear([id](const Tag& t) { return static_cast<uint16_t>(t.config.id) == id; });
  });
  const double scan_offset = TimeLookups(offsets, [&](uint16_t offset) {
    return linear([offset](const Tag& t) {
      return static_cast<uint16_t>(t.config.virtAddrOffset) == offset;
    });
  });
  printf(
      "find among 1000 tags    : FindTag by id %7.1f ns, by offset %7.1f ns (copy included);"
      " FindTagIndex %6.1f ns\n",
      by_id, by_offset, index_only);
  printf(
      "  reference             : linear scan by id %7.1f ns, by offset %7.1f ns"
      " (no lock, copy included)\n",
      scan_id, scan_offset);
}

// A file that cannot be examined counts as 0 bytes, so it adds nothing to the totals.
off_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// Spreads the items over 50 tags and 16 values: id 53 becomes tag 1003, value 5, text "State text
// 53". Both halves of BenchValueMapAdds use it, so they store the same items.
ValueMapItem BenchItem(int id) {
  ValueMapItem item;
  item.id = id;
  item.tagId = 1000 + id % 50;
  item.value = id % 16;
  snprintf(item.text, sizeof(item.text), "State text %d", id);
  return item;
}

void BenchValueMapAdds() {
  const std::string path = MapDevicePath("/home/root/ravix/cfg/bmap_items.txt");
  ValueMapStore store;
  int64_t bytes = 0;
  double start = MonotonicSeconds();
  for (int id = 1; id <= kTags; ++id) {
    const ValueMapItem item = BenchItem(id);
    if (store.AddValueMapItem(&item) != kOk) {
      fprintf(stderr, "add %d failed\n", id);
      exit(1);
    }
    // This stat call lies inside the timed part; the reference loop makes the same call, so the
    // comparison stays even.
    bytes += FileSize(path);
  }
  const double adding = MonotonicSeconds() - start;

  // The same rewrites with plain stdio, as a store without atomic saves would do them.
  std::vector<ValueMapItem> items;
  int64_t reference_bytes = 0;
  const std::string reference_path = path + ".reference";
  start = MonotonicSeconds();
  for (int id = 1; id <= kTags; ++id) {
    items.push_back(BenchItem(id));
    // "w" empties the file, so each round writes the whole list again: 1 + 2 + ... + 1000 = 500500
    // lines in total. The "e" asks for close-on-exec.
    FILE* file = fopen(reference_path.c_str(), "we");
    if (file == nullptr) exit(1);
    for (const ValueMapItem& i : items)
      fprintf(file, "%d^%d^%d^%s\n", i.id, i.tagId, i.value, i.text);
    fclose(file);
    reference_bytes += FileSize(reference_path);
  }
  const double reference = MonotonicSeconds() - start;
  printf("add 1000 value map items: %8.1f ms (%6.2f ms/add), %" PRId64 " bytes written\n",
         adding * 1e3, adding * 1e3 / kTags, bytes);
  printf("  reference             : plain stdio rewrite %8.1f ms (%6.3f ms/add), %" PRId64
         " bytes written\n",
         reference * 1e3, reference * 1e3 / kTags, reference_bytes);
}

}  // namespace

// The order matters: the root is set before paths are mapped, the cfg directory exists before
// files are saved in it, and BenchLoading leaves the tag files that BenchLookups reads.
int main() {
  const std::string root = MakeTempRoot();
  SetDeviceRoot(root);
  MakeConfigDirectory(root);
  BenchLoading();
  BenchLookups();
  BenchValueMapAdds();
  // Contents are visited before their directory, so RemoveEntry finds each directory empty.
  nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
