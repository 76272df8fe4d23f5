/*
 * Converts between two 16-bit registers and one 32-bit value by choosing which register is the
 * high half and whether the bytes inside each are swapped.
 */
#include "runtime/registers.h"

namespace {

// The shift is done in int, and the cast drops the excess: 0x1234 gives 0x3412.
uint16_t SwapBytes(uint16_t word) { return static_cast<uint16_t>(word << 8 | word >> 8); }

}  // namespace

uint32_t CombineRegisters(uint16_t first, uint16_t second, int order) {
  switch (order) {
    // Registers 0x1122 and 0x3344 give 0x44332211 here, and SplitRegisters with order 1 turns that
    // back into the same pair.
    case 1: return static_cast<uint32_t>(SwapBytes(second)) << 16 | SwapBytes(first);
    case 2: return static_cast<uint32_t>(SwapBytes(first)) << 16 | SwapBytes(second);
    case 3: return static_cast<uint32_t>(second) << 16 | first;
    default: return static_cast<uint32_t>(first) << 16 | second;
  }
}

void SplitRegisters(uint32_t value, int order, uint16_t* first, uint16_t* second) {
  const uint16_t high = static_cast<uint16_t>(value >> 16);
  const uint16_t low = static_cast<uint16_t>(value & 0xFFFF);
  switch (order) {
    case 1: *first = SwapBytes(low); *second = SwapBytes(high); break;
    case 2: *first = SwapBytes(high); *second = SwapBytes(low); break;
    case 3: *first = low; *second = high; break;
    default: *first = high; *second = low; break;
  }
}
