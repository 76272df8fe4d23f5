// Ids and types of the events the service records in its event log.
//
// The numbers are stored in the event records and read by the web portal and
// the configuration tool, so they never change. The value recorded with each
// event is noted beside it.
#pragma once

#include <cstdint>

enum : uint32_t {
  kEventApplicationStarted = 1,    // value 0
  kEventContactAdded = 23,         // value: the contact id
  kEventMessageAdded = 28,         // value: the message id
  kEventAlarmSmsFailed = 36,       // value: the SMS error code
  kEventAlarmSmsSent = 37,         // value 0; one per phone number
  kEventAlarmEmailFailed = 42,     // value: the e-mail error code
  kEventAlarmEmailSent = 43,       // value 0
  kEventRestartCommand = 78,       // value 0
  kEventSoftwareVersion = 79,      // value: the version as a whole number (233 for 2.33)
};

// Event types, as the web portal names them: "Error", "Warning", "Information".
enum : uint32_t {
  kEventTypeError = 0,
  kEventTypeWarning = 1,
  kEventTypeInformation = 2,
};
