// The AirVibe configuration downlink file: the one LoRa output of the
// service, written when the control register asks for it.
//
// The file is "/home/root/ravix/lora/downlink.<epoch ms>.json" (below the
// device root; the directory is not created here) and holds exactly five
// lines: "{", the device EUI as 16 upper-case hex digits, the port 1, the
// payload as lower-case hex, "}". It is written atomically, so whatever
// picks it up never reads half a file; two files within one millisecond get
// the same name and the second replaces the first. Stateless; safe from any
// thread.
#pragma once

#include <cstdint>
#include <string>

constexpr char kLoRaDownlinkBoardDirectory[] = "/home/root/ravix/lora";

// The five lines for a device EUI given as four words, most significant first.
std::string AirVibeDownlinkText(const uint16_t (&device_eui)[4], uint16_t payload);

// Wall-clock milliseconds since the epoch, as the file name carries them.
int64_t EpochMilliseconds();

// Writes the file; 0, or 1 when it cannot be written (logged with errno).
int WriteAirVibeDownlinkFile(const uint16_t (&device_eui)[4], uint16_t payload);
