// Joining two Modbus registers into one 32-bit value.
#pragma once

#include <cstdint>

// Byte orders of 32-bit values held in two registers. With the first
// register's bytes A B and the second's C D, the result (most significant
// byte first) is:
//   0 A B C D (also any order other than 1-3)   1 D C B A
//   2 B A D C                                    3 C D A B
uint32_t CombineRegisters(uint16_t first, uint16_t second, int order);

// The inverse: the two registers that CombineRegisters joins into value.
void SplitRegisters(uint32_t value, int order, uint16_t* first, uint16_t* second);
