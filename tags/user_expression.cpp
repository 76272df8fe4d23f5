/*
 * Computes a user register by walking its list of alternating tag ids and operators once, from
 * left to right. WalkExpression checks the entries, fetches each tag and hands its run-time values
 * to a callback, which folds them into an accumulator with integer or float rules. The two public
 * functions differ only in that callback and write the result only when the whole walk succeeds.
 */
#include "tags/user_expression.h"

#include <climits>
#include <cmath>

#include "runtime/logger.h"
#include "tags/tag.h"

namespace {

// These numbers are the ones stored in the register's entries, so they must not be renumbered.
enum ExpressionOperator : int {
  kStart = 0,  // no operator yet: the operand becomes the accumulator
  kAnd = 1,
  kOr = 2,
  kMultiply = 3,
  kDivide = 4,
  kAdd = 5,
  kSubtract = 6,
};

// Walks the entries left to right and folds each tag's run-time values into
// the caller's accumulator with the operator that precedes the tag.
template <typename Fold>
ErrorCode WalkExpression(const UserRegister& item, const TagTable& tags, Fold&& fold) {
  int pending = kStart;
  // Even places hold tag ids, odd places operators, without precedence: 5, 5, 7, 3, 9 means (tag 5
  // + tag 7) * tag 9.
  for (int i = 0; i < kExpressionLength; ++i) {
    const int16_t entry = item.exp[i];
    if (i % 2 == 1) {
      if (entry < kStart || entry > kSubtract) return kErrBadArgument;
      if (entry == kStart) break;
      pending = entry;
      continue;
    }
    // A zero in an id place also ends the walk successfully. An empty expression thus gives 0, and
    // an operator with no tag after it has no effect.
    if (entry == 0) break;
    Tag tag;
    if (!tags.FindTag(static_cast<uint16_t>(entry), &tag)) {
      LogError("UDR : Cannot find by Tag Id #%d", entry);
      return kErrMissingArgument;
    }
    if (tag.runtime.status != kStatusValid) return kErrBadArgument;
    const ErrorCode result = fold(pending, tag.runtime);
    if (result != kOk) return result;
  }
  return kOk;
}

// Sums, differences and products are formed unsigned because signed overflow is undefined in C++;
// 2147483647 + 1 comes back as -2147483648.
int32_t Wrap(uint32_t bits) { return static_cast<int32_t>(bits); }

ErrorCode ApplyInteger(int op, int32_t operand, int32_t* accumulator) {
  const int32_t a = *accumulator;
  const uint32_t ua = static_cast<uint32_t>(a);
  const uint32_t ub = static_cast<uint32_t>(operand);
  switch (op) {
    case kStart: *accumulator = operand; break;
    case kAnd: *accumulator = a & operand; break;
    case kOr: *accumulator = a | operand; break;
    case kMultiply: *accumulator = Wrap(ua * ub); break;
    case kDivide:
      // The second case would give 2147483648, which does not fit in an int32_t.
      if (operand == 0 || (a == INT32_MIN && operand == -1)) return kErrBadArgument;
      *accumulator = a / operand;
      break;
    case kAdd: *accumulator = Wrap(ua + ub); break;
    case kSubtract: *accumulator = Wrap(ua - ub); break;
    default: return kErrBadArgument;
  }
  return kOk;
}

ErrorCode ApplyFloat(int op, const TagRuntime& operand, float* accumulator) {
  const float a = *accumulator;
  const float calc = operand.calcValue;
  // The raw bits are read as a signed number first, so 0xFFFFFFFF counts as -1 and not as
  // 4294967295.
  const float raw = static_cast<float>(static_cast<int32_t>(operand.rawValue));
  switch (op) {
    case kStart: *accumulator = calc; break;
    // Fractions are dropped before the bits are combined: 6.9 AND 3.2 is 6 & 3, giving 2.
    case kAnd:
      *accumulator = static_cast<float>(SaturatingFloatToInt(a) & SaturatingFloatToInt(calc));
      break;
    case kOr:
      *accumulator = static_cast<float>(SaturatingFloatToInt(a) | SaturatingFloatToInt(calc));
      break;
    case kMultiply: *accumulator = a * calc; break;
    case kDivide:
      if (calc == 0.0f) return kErrBadArgument;
      *accumulator = a / calc;
      break;
    case kAdd: *accumulator = a + raw; break;
    case kSubtract: *accumulator = a - raw; break;
    default: return kErrBadArgument;
  }
  return kOk;
}

}  // namespace

int32_t SaturatingFloatToInt(float value) {
  // NaN must be caught first: both comparisons below are false for it, and converting it to an
  // integer is undefined.
  if (std::isnan(value)) return 0;
  // INT32_MAX has no exact float, so the limit tested is 2147483648; the next smaller float,
  // 2147483520, still converts.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

ErrorCode EvaluateIntegerForm(const UserRegister& item, const TagTable& tags, int32_t* value) {
  int32_t accumulator = 0;
  const ErrorCode result =
      WalkExpression(item, tags, [&accumulator](int op, const TagRuntime& operand) {
        return ApplyInteger(op, static_cast<int32_t>(operand.rawValue), &accumulator);
      });
  // On failure the caller's value is left untouched.
  if (result == kOk) *value = accumulator;
  return result;
}

ErrorCode EvaluateFloatForm(const UserRegister& item, const TagTable& tags, float* value) {
  float accumulator = 0;
  const ErrorCode result =
      WalkExpression(item, tags, [&accumulator](int op, const TagRuntime& operand) {
        return ApplyFloat(op, operand, &accumulator);
      });
  if (result == kOk) *value = accumulator;
  return result;
}
