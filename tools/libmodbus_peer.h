// What the two libmodbus peers of the Modbus tests share: the register map
// they serve, the way they end, and their one line of output.
//
// The map holds kPeerTableSize entries of each kind, by protocol address a:
// holding register a reads 40001 + a and input register a reads 30001 + a
// (the reference number a master asked for, so a test sees at once whether
// the right function and address were used); coil a is a % 2 and discrete
// input a is 1 when a is a multiple of 3. Addresses at kPeerTableSize and
// beyond get libmodbus's exception 2 (illegal data address).
//
// Both peers end at SIGTERM or SIGINT, or when their lifetime has passed, so
// a test that died leaves nothing running. Header only: each tool is one
// source file.
#pragma once

#include <modbus/modbus.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/timer.h"

constexpr int kPeerTableSize = 1000;
constexpr int kPeerDefaultLifetimeMs = 60000;

inline std::atomic<bool>& PeerStopRequested() {
  static std::atomic<bool> stop{false};
  return stop;
}

inline void OnPeerSignal(int) { PeerStopRequested().store(true); }

inline void InstallPeerSignals() {
  struct sigaction action {};
  action.sa_handler = OnPeerSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

inline bool PeerTimeIsUp(int64_t end_ms) {
  return PeerStopRequested().load() || MonotonicMs() >= end_ms;
}

inline modbus_mapping_t* NewPeerMapping() {
  modbus_mapping_t* map =
      modbus_mapping_new(kPeerTableSize, kPeerTableSize, kPeerTableSize, kPeerTableSize);
  if (map == nullptr) return nullptr;
  for (int a = 0; a < kPeerTableSize; ++a) {
    map->tab_registers[a] = static_cast<uint16_t>(40001 + a);
    map->tab_input_registers[a] = static_cast<uint16_t>(30001 + a);
    map->tab_bits[a] = static_cast<uint8_t>(a % 2);
    map->tab_input_bits[a] = static_cast<uint8_t>(a % 3 == 0 ? 1 : 0);
  }
  return map;
}

inline void SayReady(const std::string& what) {
  printf("ready %s\n", what.c_str());
  fflush(stdout);
}

// A non-negative decimal number, or -1.
inline int ParsePeerNumber(const char* text) {
  char* end = nullptr;
  const long number = strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || number < 0 || number > 0x7FFFFFFF) return -1;
  return static_cast<int>(number);
}
