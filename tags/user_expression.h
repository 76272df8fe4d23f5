// Evaluating the expression of a user-defined register on the current tag values.
//
// An expression is up to ten tag ids joined left to right by operators:
// 1 AND, 2 OR, 3 multiply, 4 divide, 5 add, 6 subtract (a 0 ends it). The
// integer form works on the tags' raw values as signed 32-bit numbers; the
// float form starts from the first tag's calculated value, multiplies and
// divides by calculated values, adds and subtracts raw values, and ANDs and
// ORs whole parts.
//
// Arithmetic never traps: integer results wrap around, a division by zero
// (either form) or INT_MIN / -1 fails with 914, and a float is turned into an
// integer by truncation that saturates at the int32 limits, NaN giving 0.
//
// Each tag is copied from the table as it is reached; no lock is held
// across the evaluation. Safe from any thread.
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"
#include "tags/tag_table.h"
#include "tags/user_register_table.h"

// 0; 914 an operator outside 0..6, a tag without a valid reading, a bad
// division; 915 a tag id that is not in the table (logged).
ErrorCode EvaluateIntegerForm(const UserRegister& item, const TagTable& tags, int32_t* value);
ErrorCode EvaluateFloatForm(const UserRegister& item, const TagTable& tags, float* value);

// A float as a whole number: truncated toward zero, saturated, NaN gives 0.
int32_t SaturatingFloatToInt(float value);
