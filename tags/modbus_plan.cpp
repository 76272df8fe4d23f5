/*
 * Turns the polled RTU tags into a list of bus reads and records where in each answer a tag's
 * value lies. BuildModbusPlan collects one slave's tags into an item, AddTag adds their distinct
 * registers, and FinishItem closes the item. Closing sorts the registers, cuts them into reads and
 * then assigns tags to those reads, in that order, because each step uses the result of the one
 * before.
 */
#include "tags/modbus_plan.h"

#include <algorithm>

#include "app/device_info.h"
#include "runtime/logger.h"
#include "tags/modbus_master_access.h"
#include "tags/modbus_protocol.h"
#include "tags/modbus_transaction.h"

namespace {

// One entry for every value a uint8_t slave number can take.
constexpr int kSlaveNumbers = 256;

bool IsPolledRtuTag(const Tag& tag) {
  return tag.config.type == kTagModbusRtu && tag.config.isPollingEnabled != 0;
}

int32_t RegisterCountOf(uint8_t value_type) { return IsTwoRegisterValueType(value_type) ? 2 : 1; }

bool SameRegister(const PlannedRegister& a, uint8_t function, uint16_t protocol_address) {
  return a.function == function && a.protocol_address == protocol_address;
}

// Coils, discrete inputs, input registers, holding registers: the order of
// their reference numbers.
int ReferenceOrderOf(uint8_t function) {
  switch (function) {
    case kModbusReadCoils: return 0;
    case kModbusReadDiscreteInputs: return 1;
    case kModbusReadInputRegisters: return 2;
    default: return 3;
  }
}

bool ComesBefore(const PlannedRegister& a, const PlannedRegister& b) {
  if (a.function != b.function) return ReferenceOrderOf(a.function) < ReferenceOrderOf(b.function);
  return a.protocol_address < b.protocol_address;
}

// Registers already in the item are skipped, so tags that share a register cause one read of it. A
// reference outside every range is dropped: a 32-bit tag at 49999 in five-digit notation adds only
// its first register, since 50000 names nothing.
void AddRegister(ModbusPlanItem* item, int32_t register_kind, int32_t reference) {
  PlannedRegister added;
  if (!ResolveReadAddress(register_kind, reference, &added.function, &added.protocol_address)) {
    return;
  }
  for (const PlannedRegister& known : item->registers) {
    if (SameRegister(known, added.function, added.protocol_address)) return;
  }
  added.reference = reference;
  added.register_kind = register_kind;
  item->registers.push_back(added);
}

void AddTag(ModbusPlanItem* item, const TagConfig& config) {
  PlannedTag planned;
  planned.id = static_cast<uint16_t>(config.id);
  planned.mb_reg = config.mbReg;
  planned.mb_type = config.mbType;
  planned.mb_val_type = config.mbValType;
  // The tag is kept even if none of its registers resolve; its read index then stays -1.
  item->tags.push_back(planned);
  for (int32_t i = 0; i < RegisterCountOf(config.mbValType); ++i) {
    AddRegister(item, config.mbType, config.mbReg + i);
  }
}

// Whether a 32-bit value of the item starts at this register.
bool TwoRegisterValueStartsAt(const ModbusPlanItem& item, uint8_t function,
                              uint16_t protocol_address) {
  for (const PlannedTag& tag : item.tags) {
    uint8_t tag_function = 0;
    uint16_t tag_address = 0;
    if (RegisterCountOf(tag.mb_val_type) == 2 &&
        ResolveReadAddress(tag.mb_type, tag.mb_reg, &tag_function, &tag_address) &&
        tag_function == function && tag_address == protocol_address) {
      return true;
    }
  }
  return false;
}

// Cuts the run registers[first..last] (consecutive protocol addresses of one
// function) into reads within the function's limit.
void CutRun(ModbusPlanItem* item, size_t first, size_t last) {
  const PlannedRegister& start = item->registers[first];
  const int32_t limit = ReadLimitOf(start.function);
  const int32_t run_length = static_cast<int32_t>(last - first + 1);
  int32_t begin = 0;
  while (begin < run_length) {
    const int32_t end = std::min(begin + limit, run_length) - 1;
    const PlannedRegister& head = item->registers[first + static_cast<size_t>(begin)];
    PlannedRead read;
    read.function = head.function;
    read.first_protocol_address = head.protocol_address;
    read.reference = head.reference;
    read.register_kind = head.register_kind;
    read.count = end - begin + 1;
    item->reads.push_back(read);
    const uint16_t end_address = item->registers[first + static_cast<size_t>(end)].protocol_address;
    const bool value_cut =
        end + 1 < run_length && TwoRegisterValueStartsAt(*item, head.function, end_address);
    // Stepping back to end still moves forward because the limits are far above 1; with a limit of
    // 1 the loop would never finish.
    begin = value_cut ? end : end + 1;
  }
}

void CutIntoReads(ModbusPlanItem* item) {
  std::vector<PlannedRegister>& registers = item->registers;
  // Finding runs by comparing neighbours works only on sorted registers without duplicates, and
  // AddRegister has already kept duplicates out.
  std::sort(registers.begin(), registers.end(), ComesBefore);
  size_t first = 0;
  // Goes one step past the last register so that the final run is closed too. Addresses 0, 1 and 5
  // of one function give two reads: 0 to 1, and 5 alone.
  for (size_t i = 1; i <= registers.size(); ++i) {
    const bool run_goes_on = i < registers.size() &&
                             registers[i].function == registers[first].function &&
                             registers[i].protocol_address == registers[i - 1].protocol_address + 1;
    if (run_goes_on) continue;
    if (!registers.empty()) CutRun(item, first, i - 1);
    first = i;
  }
}

// The first read that holds the whole value, else the first that holds its
// first register (incomplete), else none.
void AssignToRead(ModbusPlanItem* item, int32_t tag_index) {
  PlannedTag* tag = &item->tags[static_cast<size_t>(tag_index)];
  uint8_t function = 0;
  uint16_t address = 0;
  if (!ResolveReadAddress(tag->mb_type, tag->mb_reg, &function, &address)) return;
  const int32_t needed = RegisterCountOf(tag->mb_val_type);
  int32_t partial = -1;
  for (size_t r = 0; r < item->reads.size(); ++r) {
    const PlannedRead& read = item->reads[r];
    // Signed arithmetic, so a register before the start of the read gives a negative offset that
    // the next test rejects.
    const int32_t offset = static_cast<int32_t>(address) - read.first_protocol_address;
    if (read.function != function || offset < 0 || offset >= read.count) continue;
    if (offset + needed <= read.count) {
      tag->read = static_cast<int32_t>(r);
      tag->offset = offset;
      tag->complete = true;
      break;
    }
    // The search continues after a partial match because an overlapping later read may hold the
    // whole value. For the value at index 124 above, read 0 holds only its first half, while read
    // 1 holds both at offset 0.
    if (partial < 0) partial = static_cast<int32_t>(r);
  }
  if (!tag->complete && partial >= 0) {
    tag->read = partial;
    tag->offset = static_cast<int32_t>(address) - item->reads[partial].first_protocol_address;
  }
  // Indexes are used instead of pointers, so they remain valid when the item is moved into the
  // plan.
  if (tag->read >= 0) item->reads[static_cast<size_t>(tag->read)].tags.push_back(tag_index);
}

void FinishItem(ModbusPlanItem* item, ModbusPlan* plan) {
  CutIntoReads(item);
  for (size_t i = 0; i < item->tags.size(); ++i) AssignToRead(item, static_cast<int32_t>(i));
  const uint8_t slave = item->slave;
  plan->items.push_back(std::move(*item));
  *item = ModbusPlanItem();
  item->slave = slave;
}

}  // namespace

int32_t ReadLimitOf(uint8_t function) {
  // Agrees with the count limit of BuildReadRequest, so no planned read is refused for its length.
  const bool bits = function == kModbusReadCoils || function == kModbusReadDiscreteInputs;
  return bits ? kModbusMaxTransactionValues : kModbusMaxReadRegisters;
}

ModbusPlan BuildModbusPlan(const std::vector<Tag>& tags, int32_t registers_per_packet) {
  // Zero or a negative setting becomes 0, and the size test below then holds after each tag,
  // giving one item per tag.
  const size_t packet_limit =
      static_cast<size_t>(std::clamp<int32_t>(registers_per_packet, 0, kMaxRegistersPerPacket));
  ModbusPlan plan;
  bool planned[kSlaveNumbers] = {};
  for (size_t p = 0; p < tags.size(); ++p) {
    // Skips slaves already handled, so items appear in the order in which each slave first occurs
    // in the table.
    if (!IsPolledRtuTag(tags[p]) || planned[tags[p].config.mbRtu]) continue;
    ModbusPlanItem item;
    item.slave = tags[p].config.mbRtu;
    for (size_t q = p; q < tags.size(); ++q) {
      if (!IsPolledRtuTag(tags[q]) || tags[q].config.mbRtu != item.slave) continue;
      AddTag(&item, tags[q].config);
      // Tested after a whole tag is added, so both registers of a 32-bit value stay in one item.
      // With a limit of 10, nine registers plus such a tag make an item of 11.
      if (item.registers.size() >= packet_limit) FinishItem(&item, &plan);
    }
    // Nothing is left over when the slave's last tag has just filled an item, and no empty item is
    // added.
    if (!item.tags.empty()) FinishItem(&item, &plan);
    planned[item.slave] = true;
  }
  return plan;
}

void LogModbusPlan(const ModbusPlan& plan) {
  LogDebug("DL [MB]: ***** MODBUS EXECUTION PLAN *****");
  LogDebug("DL [MB]: Items: %d", static_cast<int>(plan.items.size()));
  for (const ModbusPlanItem& item : plan.items) {
    LogDebug("DL [MB]: ------------------------------------------");
    LogDebug("DL [MB]: RTU #%d", item.slave);
    LogDebug("DL [MB]: Tag Id List: ");
    for (const PlannedTag& tag : item.tags) LogDebug("DL [MB]: %d", tag.id);
    LogDebug("DL [MB]: Address List: ");
    // These come out in sorted order, not table order. A register named in two notations shows the
    // reference of the tag that added it first.
    for (const PlannedRegister& planned : item.registers) {
      LogDebug("DL [MB]: %d", static_cast<int>(planned.reference));
    }
  }
}
