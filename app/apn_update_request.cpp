/*
 * Keeps the pending request in one atomic flag; several requests before a take count as one.
 */
#include "app/apn_update_request.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<uint32_t>& ApnUpdateRequested() {
  static std::atomic<uint32_t> requested{1};
  return requested;
}

}  // namespace

void RequestApnUpdate() { ApnUpdateRequested().store(1); }

bool TakeApnUpdateRequest() { return ApnUpdateRequested().exchange(0) != 0; }
