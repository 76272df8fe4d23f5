#!/usr/bin/env bash
# Builds ravix-srv and runs it on ./demo-root, a directory that stands for the
# board's root file system, with the log echoed to the console. Ctrl+C stops
# the service (SIGINT), as on the board.
#
# The root keeps what the service wrote (records, logs, saved settings)
# between runs; files that are already there are left as they are. Delete
# ./demo-root to start again from an idle board.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO="$(pwd)"
ROOT="$REPO/demo-root"
STAND_INS="$REPO/build/demo-stand-ins"

# write_once PATH TEXT: creates a file below the root unless it exists.
write_once() {
  local path="$ROOT$1"
  mkdir -p "$(dirname "$path")"
  [ -e "$path" ] || printf '%s\n' "$2" > "$path"
}

make_root() {
  local dir
  for dir in bin cfg data logs data_ads tmp lora; do
    mkdir -p "$ROOT/home/root/ravix/$dir"
  done
  mkdir -p "$ROOT/var/lock" "$ROOT/etc" "$ROOT/tmp" "$ROOT/dev"

  # sysfs stand-ins with the values of an idle board: the digital inputs
  # (active low) off, the output and the input pull-ups off, the serial port
  # in RS-485 mode without termination.
  local gpio
  for gpio in 2 21 22; do write_once "/sys/class/gpio/gpio$gpio/value" 1; done
  for gpio in 7 53 54 56 57; do write_once "/sys/class/gpio/gpio$gpio/value" 0; done
  write_once /sys/bus/iio/devices/iio:device0/in_voltage19_input 0
  write_once /sys/class/main/cortex/supply_voltage 12000
  write_once /sys/devices/platform/78b0000.serial/rs_mode RS485
  write_once /sys/devices/platform/78b0000.serial/rs485_term DISABLED

  write_once /home/root/ravix/cfg/app_cfg.txt "LOG_LEVEL = 2"
}

# Programs the service runs by name that must not act on this machine.
make_stand_ins() {
  mkdir -p "$STAND_INS"
  printf '#!/bin/sh\n# The board loads its USB serial drivers; here there is nothing to load.\nexit 0\n' \
    > "$STAND_INS/modprobe"
  # The cell connection task's Internet probe (curl -I ...) is answered here;
  # nothing else gets a network from the demo.
  cat > "$STAND_INS/curl" <<'CURL'
#!/bin/sh
if [ "$1" = "-I" ]; then printf 'HTTP/1.1 200 OK\r\n'; exit 0; fi
echo "curl: (7) the demo root has no network" >&2
exit 7
CURL
  chmod 755 "$STAND_INS/modprobe" "$STAND_INS/curl"
  # The modem tool at its board path; its calls go to cm.calls beside it.
  mkdir -p "$ROOT/mnt/legato/system/bin"
  cp build/tools/cm-stand-in "$ROOT/mnt/legato/system/bin/cm"
}

build() {
  if ! cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; then
    echo "cmake could not configure the build; 'sudo tools/test-all.sh' installs what it needs" >&2
    exit 1
  fi
  cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target ravix-srv cm-stand-in
}

build
make_root
make_stand_ins
echo "=== ravix-srv on $ROOT (Ctrl+C stops it)"
cd "$ROOT"
RAVIX_ROOT="$ROOT" PATH="$STAND_INS:$PATH" exec "$REPO/build/ravix-srv" d
