// The execution plan of the Modbus RTU data logger: which requests one pass
// sends on the RS-485 bus, and which tags each answer feeds.
//
// The plan groups the polled Modbus RTU tags by slave into items of about
// MB_REGS_PER_PACKET registers, in table order, and cuts each item into reads
// of consecutive registers. A register is named by its read function and
// protocol address together, so a coil and a register of the same number,
// or one register named in two notations, are told apart or joined as they
// are on the wire. A read never asks for more than a slave may answer (125
// registers, or the 128 values a transaction holds); where that limit would
// cut a 32-bit value in two, the next read starts at the value's first
// register, so every value is decoded whole from one answer. A tag that no
// read holds whole (its second register lies outside every range) is
// marked incomplete and gets status 4 instead of a value.
//
// Building is a pure function of tag copies; the plan is a plain value owned
// by the logger task.
#pragma once

#include <cstdint>
#include <vector>

#include "tags/tag.h"

// A register of a plan item: where it is on the wire and how a request names it.
struct PlannedRegister {
  uint8_t function = 0;
  uint16_t protocol_address = 0;
  int32_t reference = 0;      // reference address (MB_REG, or MB_REG + 1)
  int32_t register_kind = 0;  // MB_TYPE of the tag that named it first
};

// A tag of a plan item, as the plan saw its configuration.
struct PlannedTag {
  uint16_t id = 0;
  int32_t mb_reg = 0;
  uint8_t mb_type = 0;
  uint8_t mb_val_type = 0;
  int32_t read = -1;      // index of the read that holds the value; -1 none
  int32_t offset = 0;     // index of the value's first register in that read
  bool complete = false;  // the read holds every register of the value
};

// One request: `count` consecutive registers of one read function.
struct PlannedRead {
  uint8_t function = 0;
  uint16_t first_protocol_address = 0;
  int32_t reference = 0;      // the first register in reference notation
  int32_t register_kind = 0;  // the notation of `reference`
  int32_t count = 0;
  std::vector<int32_t> tags;  // indexes into the item's tags, in table order
};

struct ModbusPlanItem {
  uint8_t slave = 0;
  std::vector<PlannedTag> tags;            // in table order
  std::vector<PlannedRegister> registers;  // by function, then protocol address
  std::vector<PlannedRead> reads;
};

struct ModbusPlan {
  std::vector<ModbusPlanItem> items;
};

// Most registers or bits one read of the function may ask for.
int32_t ReadLimitOf(uint8_t function);

// The plan for the polled Modbus RTU tags among `tags` (table order).
// registers_per_packet is MB_REGS_PER_PACKET (values above 128 count as 128).
ModbusPlan BuildModbusPlan(const std::vector<Tag>& tags, int32_t registers_per_packet);

// Writes the plan to the log at debug level.
void LogModbusPlan(const ModbusPlan& plan);
