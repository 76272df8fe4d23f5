/*
 * Provides the one request object of the process, built on first use.
 */
#include "app/service_requests.h"

#include "runtime/logger.h"

void ServiceRequests::ForceDataPush() {
  LogDebug("APP: Force Data Push");
  force_data_push_.store(1);
}

ServiceRequests& GetServiceRequests() {
  static ServiceRequests requests;
  return requests;
}
