// The calculated value of a tag: its raw value read as a number, scaled
// linearly from the raw range to the engineering range when scaling is on,
// then passed through the tag's equation (linear, power, cubic or bit mask).
// Also the raw value as a float, as data and alarm records carry it.
//
// How the raw word is read depends on where it came from: Modbus tags by
// their value type (unsigned, float bits or signed), calculated tags on the
// float registers of user expressions as float bits, other local tags by the
// local register's value type.
//
// Pure functions on a tag copy owned by the calling logger task.
#pragma once

#include "runtime/error_codes.h"
#include "tags/tag.h"

// Registers whose two words carry the float of a user expression.
constexpr int32_t kFirstFloatExpressionRegister = 45100;
constexpr int32_t kLastFloatExpressionRegister = 45199;

// Whether the tag is a calculated tag on the float registers of a user expression.
bool IsFloatExpressionTag(const TagConfig& config);

// The raw value as the number the scaling and the equation start from.
float RawValueAsNumber(const Tag& tag);

// The raw value as data and alarm records store it: unsigned for the
// unsigned Modbus value types and for pulse counters, the float itself for
// float values, signed otherwise.
float RawValueForRecord(const Tag& tag);

// Sets calcValue from rawValue. 0, or 914 without a tag.
ErrorCode ComputeCalcValue(Tag* tag);
