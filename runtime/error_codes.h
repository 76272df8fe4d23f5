// Error codes shared by every module.
//
// Every fallible operation returns an ErrorCode: 0 is success, any other
// value names the failure. The numbers are one space divided into ranges by
// module, so a code seen in a log line ("ec = %d") or in a configuration
// protocol reply identifies both the failure and the module that raised it.
// The numbers travel to peers (configuration tool replies), so they never
// change.
#pragma once

#include <cstdint>

using ErrorCode = uint32_t;

enum : ErrorCode {
  kOk = 0,

  // Results of single operations outside the shared space.
  kUnknownCommand = 1,   // configuration dispatcher: command not known
  kRegisterSaveFailed = 4,  // register write whose settings save failed

  // 900-938: general.
  kErrNoItem = 901,
  kErrModbusTimeout = 904,
  kErrBadIndex = 905,
  kErrListEmpty = 906,
  kErrItemNotFound = 910,
  kErrPushCommandVersion = 912,
  kErrBadArgument = 914,
  kErrMissingArgument = 915,
  kErrCannotOpen = 916,
  kErrUdrFileMissing = 918,
  kErrReadFailed = 919,
  kErrWriteFailed = 920,
  kErrCannotOpenDirectory = 921,
  kErrCannotCreateDirectory = 922,
  kErrNotADirectory = 923,
  kErrFileMissing = 924,
  kErrNoMoreData = 926,
  kErrEndOfList = 927,
  kErrNoSerialLock = 930,
  kErrPushRunning = 931,
  kErrSensorNotBlocked = 936,
  kErrNoMemory = 937,
  kErrClipCheckFailed = 938,

  // 1006-1013: data log file reading.
  kErrRecordChecksum = 1006,
  kErrNoLogReading = 1011,
  kErrLogReadingActive = 1012,
  kErrLogReadingDone = 1013,

  // 1401-1409: web portal push results.
  kErrPortalGeneral = 1401,
  kErrPortalLogin = 1402,
  kErrPortalNotRegistered = 1403,
  kErrPortalWrongAccount = 1404,
  kErrPortalHttp500 = 1405,
  kErrPortalRequestFailed = 1406,
  kErrPortalRedirected = 1407,
  kErrPortalCommandFailed = 1409,

  // 1601-1631: list stores.
  kErrTagTableFull = 1601,
  kErrContactsFull = 1604,
  kErrContactNotFound = 1605,
  kErrContactIndex = 1606,
  kErrContactVersion = 1607,
  kErrMessagesFull = 1610,
  kErrMessageNotFound = 1611,
  kErrMessageIndex = 1612,
  kErrMessageVersion = 1613,
  kErrTagVersion = 1614,
  kErrValueMapFull = 1615,
  kErrValueMapNotFound = 1616,
  kErrValueMapVersion = 1617,
  kErrBitMapFull = 1620,
  kErrBitMapNotFound = 1621,
  kErrBitMapVersion = 1622,
  kErrUdrTableFull = 1623,
  kErrUdrNotFound = 1624,
  kErrUdrVersion = 1625,
  kErrActionVersion = 1627,
  kErrActionsFull = 1628,
  kErrSensorListFull = 1630,
  kErrSerialModeVersion = 1631,

  // 1806, 1903-1909: Modbus.
  kErrModbusException = 1806,
  kErrModbusFunction = 1903,
  kErrModbusCrc = 1904,
  kErrRegisterNotMapped = 1906,
  kErrRegisterNoValue = 1907,
  kErrWriteCount = 1908,
  kErrModbusSlave = 1909,

  // 2007-2008: Modbus TCP framing.
  kErrMbapTransaction = 2007,
  kErrMbapLength = 2008,

  // 2325: RS-485 port.
  kErrRs485Open = 2325,

  // 2501-2507: threads.
  kErrNoWorker = 2501,
  kErrThreadRunning = 2502,
  kErrThreadCreate = 2503,
  kErrThreadJoin = 2504,
  kErrThreadCancel = 2505,
  kErrNoThreadObject = 2506,
  kErrNoThreadObject2 = 2507,

  // 2601-2626: TCP sockets and the Internet probe.
  kErrServerStopping = 2601,
  kErrSocketExists = 2602,
  kErrSocketCreate = 2603,
  kErrGetReceiveTimeout = 2604,
  kErrSocketOption = 2605,
  kErrGetSocketFlags = 2606,
  kErrSetSocketFlags = 2607,
  kErrConnectFailed = 2609,
  kErrConnectWait = 2610,
  kErrConnectTimeout = 2611,
  kErrConnectRefused = 2612,
  kErrBadListenAddress = 2613,
  kErrBind = 2614,
  kErrListen = 2615,
  kErrNoSocket = 2616,
  kErrPeerClosed = 2617,
  kErrShortReceive = 2618,
  kErrSend = 2620,
  kErrClientNoSocket = 2621,
  kErrClientNotConnected = 2622,
  kErrReceiveTimeout = 2623,
  kErrProbeFailed = 2626,

  // 2701-2708: serial port.
  kErrSerialOpen = 2701,
  kErrSerialSettings = 2703,
  kErrSerialNotOpen = 2704,
  kErrSerialTimeout = 2705,
  kErrSerialRead = 2706,
  kErrSerialWriteTimeout = 2707,
  kErrSerialWrite = 2708,

  // 2801-2816: SMTP client.
  kErrSmtpNoContext = 2801,
  kErrSmtpNoSocket = 2802,
  kErrSmtpGreeting = 2803,
  kErrSmtpLoginReply = 2804,
  kErrSmtpEhlo = 2805,
  kErrSmtpAuthLogin = 2806,
  kErrSmtpAuthRefused = 2807,
  kErrSmtpSender = 2808,
  kErrSmtpRecipient = 2809,
  kErrSmtpData = 2810,
  kErrSmtpQuit = 2811,
  kErrSmtpEmptyLogin = 2812,
  kErrSmtpEmptyPassword = 2813,
  kErrSmtpEmptySender = 2814,
  kErrSmtpNoRecipient = 2815,
  kErrSmtpTooManyRecipients = 2816,

  // 2901-2912: MQTT client.
  kErrMqttEmptyClientId = 2901,
  kErrMqttRemainingLength = 2902,
  kErrMqttQos3 = 2903,
  kErrMqttPacketTooLarge = 2904,
  kErrMqttPacketType = 2905,
  kErrMqttUnexpectedLength = 2906,
  kErrMqttConnackFlags = 2907,
  kErrMqttConnackCode = 2908,
  kErrMqttClientIdRefused = 2909,
  kErrMqttConnectionRefused = 2910,
  kErrMqttQos2 = 2911,
  kErrMqttSubscriptionRefused = 2912,
};

// Text of a web portal push result, for showing it to a person.
// Codes outside the table give "Unknown error code. [<code>]".
const char* PortalResultText(ErrorCode code, char* buffer, unsigned size);
