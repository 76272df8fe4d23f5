/*
 * Turns a written value into a command: one code asks the LoRa state for a configuration downlink,
 * the others drive a timed lock. Unlock stamps the clock and clears the lock, and PushNow tests
 * both before it requests a push.
 */
#include "modbus_slave/control_register.h"

#include "app/lora_state.h"
#include "app/service_requests.h"
#include "app/statistics.h"
#include "runtime/logger.h"

void ControlRegister::Process(uint32_t value) {
  LogDebug("APP: ProcessControlRegister ...");
  switch (value) {
    case kSetAirVibeConfig:
      LogDebug("APP: ProcessControlRegister: SET_AIRVIBE_CFG CMD");
      GetLoRaState().WriteAirVibeConfigDownlink();
      break;
    case kUnlockPushNow:
    case kUnlockPushNowHex:
      Unlock();
      break;
    case kPushNow:
    case kPushNowHex:
      PushNow();
      break;
    default:
      break;
  }
}

void ControlRegister::Unlock() {
  LogDebug("APP: ProcessControlRegister: UNLOCK PUSHNOW CMD");
  // The time is stored before the lock opens, so a PushNow on another thread that sees this unlock
  // also sees its start time.
  unlocked_at_ms_.store(clock_());
  push_now_locked_.store(0);
}

void ControlRegister::PushNow() {
  LogDebug("APP: ProcessControlRegister: PUSH NOW CMD");
  if (push_now_locked_.load() != 0) {
    LogDebug("APP: ProcessControlRegister: PUSH NOW CMD Locked");
    return;
  }
  // 9999 ms after the unlock still pushes; exactly 10000 ms counts as expired.
  if (clock_() - unlocked_at_ms_.load() >= kPushNowWindowMs) {
    LogDebug("APP: ProcessControlRegister: PUSH NOW CMD Timer Expired");
    push_now_locked_.store(1);
    return;
  }
  LogDebug("APP: ProcessControlRegister: Force Data Push");
  GetServiceRequests().ForceDataPush();
  GetStatistics().SetDataPushState(1);
}

ControlRegister& GetControlRegister() {
  static ControlRegister control_register;
  return control_register;
}

void ProcessControlRegister(uint32_t value) { GetControlRegister().Process(value); }
