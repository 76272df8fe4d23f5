// Readings and set-up of the board itself: the supply voltage, the addresses
// of the cellular network interfaces, and the USB serial drivers.
//
// Board files are read through MapDevicePath. The functions keep no state and
// may be called from any thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>

constexpr const char kSupplyVoltagePath[] = "/sys/class/main/cortex/supply_voltage";

// The decimal number at the start of the first (at most 7) characters of the
// supply voltage file, in the platform's unit; 0 when it holds no number,
// -1 when the file cannot be opened.
int32_t ReadSupplyVoltage();

// The IPv4 addresses of the interfaces whose names contain "tun" or "wwan",
// in the system's order, at most maximum of them; *count receives how many.
void GetCellularAddresses(sockaddr_in* list, int32_t* count, int32_t maximum);

// Loads the usbserial and ftdi_sio kernel modules (modprobe); results ignored.
void LoadUsbSerialDrivers();
