// The control register, holding register 40002 of the device: every value
// written to it (by a Modbus client, or by an action aimed at the device) is
// a command code.
//
//   8103  (0x1FA7)           write the AirVibe configuration downlink
//   56944 (or 0x5AF8, 23288) UNLOCK PUSHNOW: open a 10 s window for PUSH NOW
//   84841 (or 0x4CA2, 19618) PUSH NOW: force a data push inside the window
//
// The two push codes are known by two numbers each: the documented decimal
// and the hexadecimal one. A register holds 16 bits, so 84841 only ever
// arrives from an action's 32-bit value; a Modbus client sends 0x4CA2. Both
// forms are taken so that every client and action in the field keeps working.
//
// The lock starts set, so PUSH NOW needs an UNLOCK first. Inside the window
// every PUSH NOW forces a push; the first one after it has run out sets the
// lock again and forces nothing. The window runs on the monotonic clock.
//
// Threads: Process may be called from any thread (TCP sessions, the RS-232
// server, the actions task); the lock and the unlock time are atomic words.
// One process-wide instance, GetControlRegister().
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/timer.h"

class ControlRegister {
 public:
  using Clock = int64_t (*)();  // monotonic milliseconds

  static constexpr uint32_t kSetAirVibeConfig = 8103;
  static constexpr uint32_t kUnlockPushNow = 56944;
  static constexpr uint32_t kUnlockPushNowHex = 0x5AF8;
  static constexpr uint32_t kPushNow = 84841;
  static constexpr uint32_t kPushNowHex = 0x4CA2;
  static constexpr int64_t kPushNowWindowMs = 10000;

  explicit ControlRegister(Clock clock = MonotonicMs) : clock_(clock) {}
  ControlRegister(const ControlRegister&) = delete;
  ControlRegister& operator=(const ControlRegister&) = delete;

  // Runs the command of a value written to the register; other values do
  // nothing. The write itself always succeeds, so nothing is returned.
  void Process(uint32_t value);

  bool PushNowLocked() const { return push_now_locked_.load() != 0; }

 private:
  void Unlock();
  void PushNow();

  Clock clock_;
  std::atomic<uint32_t> push_now_locked_{1};
  std::atomic<int64_t> unlocked_at_ms_{0};
};

ControlRegister& GetControlRegister();

// GetControlRegister().Process(value): the handler of register 40002.
void ProcessControlRegister(uint32_t value);
