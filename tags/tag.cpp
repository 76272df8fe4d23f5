/*
 * Turns a tag's numeric codes into display texts by indexing fixed arrays, so the order of each
 * array must follow the enum values in tags/tag.h.
 */
#include "tags/tag.h"

namespace {

template <uint32_t N>
const char* NameAt(const char* const (&names)[N], uint32_t value) {
  // The unsigned compare also catches a negative code, which converts to a huge value and gives
  // the empty text.
  return value < N ? names[value] : "";
}

}  // namespace

const char* TagTypeName(uint32_t type) {
  static const char* const kNames[] = {
      "AI", "VRMS",      "DI",           "FC",         "DO",     "HR", "MB",     "DAQ2543",
      "PC", "DI OPTO-9", "DI OPTO-8-DC", "CALCULATED", "MB7389", "",   "MB TCP", "DS"};
  return NameAt(kNames, type);
}

const char* AlarmKindName(uint32_t kind) {
  // Indexed by the kind itself, unlike the per-kind arrays of TagConfig, which start at kind - 1.
  static const char* const kNames[] = {"None", "HighHigh", "High",         "Normal",
                                       "Low",  "LowLow",   "ValueChanged", "ExactValue"};
  return NameAt(kNames, kind);
}

const char* ValueTypeName(uint32_t value_type) {
  static const char* const kNames[] = {"INT", "UINT", "LONG", "ULONG", "FLOAT"};
  return NameAt(kNames, value_type);
}

const char* ByteOrderName(uint32_t byte_order) {
  static const char* const kNames[] = {"NS", "BWS", "BS", "WS"};
  return NameAt(kNames, byte_order);
}

const char* RegisterKindName(uint32_t register_kind) {
  static const char* const kNames[] = {"DO", "DI", "AI", "HR"};
  return NameAt(kNames, register_kind);
}
