// The e-mail server settings record and its file "smtp.txt".
//
// SmtpSettings is a plain value: server, port, account, sender address and
// subject template of the alarm e-mails. The functions work on a record the
// caller owns and take no lock; the process-wide record lives in
// DeviceConfig (app/device_config.h). "smtp.txt" holds the password in
// clear, so it is always written with mode 0600, whatever the umask or an
// older file's mode. The password never reaches the log.
//
// Built-in account. The default server and password are not compiled in:
// they come from "smtp_defaults.txt" (KEY = value, the keys of "smtp.txt"),
// which is installed with the service. SetSmtpSettingsDefaults looks for it
// beside the running executable (the directory of /proc/self/exe) and then
// at "/home/root/ravix/bin/smtp_defaults.txt" (below the device root), where
// the executable lives on the board. When neither exists, server and
// password stay empty and a warning is logged; e-mail then needs "smtp.txt".
#pragma once

#include <cstdint>

#include "runtime/error_codes.h"

struct SmtpSettings {
  char server[128];
  int32_t port;
  char login[128];
  char password[128];
  char sender_address[128];
  char subject_template[128];  // "{MB}" stands for the message body
};

constexpr char kSmtpDefaultsFileName[] = "smtp_defaults.txt";
constexpr char kSmtpDefaultsBoardPath[] = "/home/root/ravix/bin/smtp_defaults.txt";

// Zeros, then the defaults: port 24025, login and sender the default sender
// address, subject "{MB}", then whatever the defaults file sets (server and
// password). Reads a file.
void SetSmtpSettingsDefaults(SmtpSettings* settings);

// Reads "smtp.txt" over the record; 916 (logged) when it cannot be opened.
ErrorCode LoadSmtpSettings(SmtpSettings* settings);

// Writes "smtp.txt" with mode 0600. 916 when it cannot be created, 920 when
// writing failed; both logged.
ErrorCode SaveSmtpSettings(const SmtpSettings& settings);
