// Whether the Internet answers: a HEAD request with curl to each probe host.
//
// The probe runs "curl -I --connect-timeout 5 <host>" directly with an
// argument vector (the host is one argument no shell sees) and reads what
// curl prints. A host answers when its status line is HTTP/1.1 with code
// 301, 302 or 200; any other code or protocol version counts as no answer.
// A probe is killed after 10 s in all, and at once when the caller's stop
// request is set; the stop request is also checked between hosts, so a
// hanging curl never holds up the shut-down. Stateless; called by the cell
// connection task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/thread.h"

constexpr int32_t kProbeRunLimitMs = 10000;
constexpr size_t kProbeOutputCapacity = 2048;

// Whether curl's output holds an accepted status line.
bool HoldsAcceptedStatusLine(const char* output);

// 0 when the host answers; 2626 when it does not; 916 when curl cannot be
// started.
ErrorCode VerifyUrl(const std::string& host, const StopRequest* stop_request);

// 1 at the first host that answers, else 0 (also when stopped before one did).
int VerifyInternet(const std::vector<std::string>& hosts, const StopRequest* stop_request);
