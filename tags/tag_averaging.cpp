/*
 * Folds each new reading into a tag's run-time state and leaves the result in rawValue: the
 * running mean, the minimum, the maximum or the reading itself. The ApplyAveraging overloads share
 * one template, which sums and compares in double. ResetAveraging starts a new period, and an
 * avgCount of 0 marks the next reading as the first.
 */
#include "tags/tag_averaging.h"

#include "runtime/logger.h"
#include "tags/value_bits.h"

namespace {

// How each variant turns a double back into its raw word.
uint32_t RawFromMean(double mean, int32_t) { return static_cast<uint32_t>(TruncateToInt32(mean)); }
// The second argument's value is not used; its type picks the conversion.
uint32_t RawFromMean(double mean, uint32_t) { return TruncateToUint32(mean); }
uint32_t RawFromMean(double mean, float) { return BitsFromFloat(static_cast<float>(mean)); }

uint32_t RawOf(int32_t reading) { return static_cast<uint32_t>(reading); }
uint32_t RawOf(uint32_t reading) { return reading; }
uint32_t RawOf(float reading) { return BitsFromFloat(reading); }

// Keeps the reading when better(r, current) holds or when it is the first
// since the last record.
template <typename Reading, typename Better>
void KeepExtreme(TagRuntime* state, Reading reading, Better better) {
  const double r = static_cast<double>(reading);
  // avgCount serves as a flag here: at 0 the stored extreme is ignored, so a first reading of 5
  // replaces the reset value 0 even for a minimum.
  if (state->avgCount == 0 || better(r, state->minMaxValue)) {
    state->minMaxValue = r;
    state->rawValue = RawOf(reading);
    state->avgCount = 1;
  }
}

template <typename Reading>
void Fold(Tag* tag, Reading reading) {
  TagRuntime* state = &tag->runtime;
  switch (tag->config.avgMethod) {
    case kAveragingMean:
      state->avgSum += static_cast<double>(reading);
      state->avgCount += 1;
      state->rawValue = RawFromMean(state->avgSum / state->avgCount, reading);
      // Only the sum and count restart; rawValue keeps the full window's mean until the next
      // reading, which then forms a mean of one.
      if (state->avgCount >= kAveragingWindow) {
        state->avgSum = 0;
        state->avgCount = 0;
      }
      break;
    case kAveragingMinimum:
      KeepExtreme(state, reading, [](double r, double current) { return r < current; });
      break;
    case kAveragingMaximum:
      KeepExtreme(state, reading, [](double r, double current) { return r > current; });
      break;
    default: state->rawValue = RawOf(reading); break;
  }
}

}  // namespace

void ApplyAveraging(Tag* tag, int32_t reading) { Fold(tag, reading); }
void ApplyAveraging(Tag* tag, uint32_t reading) { Fold(tag, reading); }
void ApplyAveraging(Tag* tag, float reading) { Fold(tag, reading); }

void ResetAveraging(Tag* tag) {
  TagRuntime* state = &tag->runtime;
  switch (tag->config.avgMethod) {
    case kAveragingMean: LogAlways("DATA: Reset AVG Tag on Log ..."); break;
    case kAveragingMinimum: LogAlways("DATA: Reset MIN Tag on Log ..."); break;
    case kAveragingMaximum: LogAlways("DATA: Reset MAX Tag on Log ..."); break;
    default: return;
  }
  // rawValue is left alone, so the last result stays readable after the reset.
  state->avgSum = 0;
  state->avgCount = 0;
  state->minMaxValue = 0;
}
