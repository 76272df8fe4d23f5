/*
 * Maps the cellular record to text lines and back. Loading goes through the key table, saving
 * writes the same three keys by hand, so a new field needs an entry in both places.
 */
#include "app/cell_settings.h"

#include <string>

#include "app/key_value_file.h"
#include "runtime/logger.h"

namespace {

constexpr char kFileName[] = "cell.txt";
constexpr char kStore[] = "cell network configuration";

using Text = std::string;

const KeyHandler<CellSettings> kKeys[] = {
    {"APN", [](CellSettings* c, const Text& v) { CopyToField(c->apn, v); }},
    {"USER", [](CellSettings* c, const Text& v) { CopyToField(c->user, v); }},
    {"PASSWORD", [](CellSettings* c, const Text& v) { CopyToField(c->password, v); }},
};

}  // namespace

// The empty braces zero the whole record, which makes each text an empty string.
void SetCellSettingsDefaults(CellSettings* cell) { *cell = CellSettings{}; }

ErrorCode LoadCellSettings(CellSettings* cell) {
  LogDebug("CFG CELL: Load Cell Network Config...");
  const ErrorCode result = LoadStoreFile(kFileName, kStore, kKeys, cell);
  // The values are logged only after a successful load, and the password is left out on purpose.
  if (result != kOk) return result;
  LogDebug("CFG CELL: APN      [%s]", cell->apn);
  LogDebug("CFG CELL: Login    [%s]", cell->user);
  return kOk;
}

ErrorCode SaveCellSettings(const CellSettings& cell) {
  LogDebug("CFG CELL: Save Cell Network Config");
  std::string text;
  AppendLine(&text, "APN = %s", cell.apn);
  AppendLine(&text, "USER = %s", cell.user);
  AppendLine(&text, "PASSWORD = %s", cell.password);
  // The mode differs from that of the plain stores because the text above contains the password.
  return SaveStoreFile(ConfigFilePath(kFileName), kStore, text, kSecretStoreMode);
}
