#!/usr/bin/env bash
# Builds ravix-srv and runs it on ./demo-root, a directory that stands for the
# board's root file system, beside a simulated Modbus RTU slave (the libmodbus
# slave on a pseudo-terminal linked as dev/ttyHS0) and a few tags, and shows
# the data and alarm records as the service writes them. Ctrl+C stops the
# service (SIGINT), as on the board, and then the slave.
#
#   tools/demo.sh          the records on the console, the log in the root
#   tools/demo.sh --echo   the service's log on the console instead
#
# The root keeps what the service wrote (records, logs, saved settings)
# between runs; files that are already there are left as they are. Delete
# ./demo-root to start again from an idle board.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO="$(pwd)"
ROOT="$REPO/demo-root"
STAND_INS="$REPO/build/demo-stand-ins"
DATA="$ROOT/home/root/ravix/data"
DUMP="$REPO/build/demo-records.txt"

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
  make_tags
}

# tag_once POSITION KEYS: a tag file (logging on) unless one is there.
tag_once() {
  write_once "/home/root/ravix/cfg/tag$1_info.txt" "VERSION = 15
IS_LOG_ENABLED = 1
$2"
}

# Tags on the simulated slave (holding register a reads 40001 + a, input
# register a 30001 + a, discrete input a is 1 for multiples of 3) and on the
# board itself.
make_tags() {
  # 40011 scaled from 40000..40100 to 0..100 gives 11, then 2 x + 1: 23, above HI.
  tag_once 0 "ID = 1
NAME = Boiler temperature
UNITS2 = C
TYPE = 6
MB_RTU = 1
MB_REG = 40011
MB_VAL_TYPE = 1
SCALING_ENABLED = 1
SCALE_RAW_LOW = 40000
SCALE_RAW_HIGH = 40100
SCALE_ENG_LOW = 0
SCALE_ENG_HIGH = 100
EQ_TYPE = 1
PARAM_A = 2
PARAM_B = 1
LOG_PERIOD = 5
ALARM_TYPE = 1
ALARM_HI = 20
ALARM_HI_ON = 1"
  tag_once 1 "ID = 2
NAME = Tank level
UNITS2 = %
TYPE = 6
MB_RTU = 1
MB_TYPE = 2
MB_REG = 30021
MB_VAL_TYPE = 1
EQ_TYPE = 1
PARAM_A = 0.01
PARAM_B = -290
LOG_PERIOD = 5"
  tag_once 2 "ID = 3
NAME = Pump running
TYPE = 6
MB_RTU = 1
MB_TYPE = 1
MB_REG = 10004
MB_VAL_TYPE = 1
LOG_PERIOD = 10"
  tag_once 3 "ID = 4
NAME = Supply voltage
UNITS2 = V
TYPE = 5
ADDR = 30003
EQ_TYPE = 1
PARAM_A = 0.001
LOG_PERIOD = 10"
  tag_once 4 "ID = 5
NAME = Door contact
TYPE = 2
ADDR = 10001
ALARM_TYPE = 2
LOG_PERIOD = 30"
  tag_once 5 "ID = 6
NAME = Uptime
UNITS2 = s
TYPE = 5
ADDR = 40109
LOG_PERIOD = 30"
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
  cmake --build build -j"$(nproc 2>/dev/null || echo 2)" \
    --target ravix-srv cm-stand-in record-dump libmodbus-rtu-slave
}

SLAVE_PID=""
SERVICE_PID=""

# Ends the two programs this script started.
stop_all() {
  trap - INT TERM EXIT
  if [ -n "$SERVICE_PID" ]; then
    kill -INT "$SERVICE_PID" 2>/dev/null || true
    wait "$SERVICE_PID" 2>/dev/null || true
  fi
  if [ -n "$SLAVE_PID" ]; then
    kill -TERM "$SLAVE_PID" 2>/dev/null || true
    wait "$SLAVE_PID" 2>/dev/null || true
  fi
}

# The libmodbus slave (number 1) on a pseudo-terminal whose terminal end is
# linked as the board's RS-485 port; it must be there before the service starts.
start_slave() {
  local out="$REPO/build/demo-slave.out"
  : > "$out"
  build/tools/libmodbus-rtu-slave --link "$ROOT/dev/ttyHS0" --lifetime 2147483647 > "$out" &
  SLAVE_PID=$!
  local i
  for i in $(seq 50); do
    grep -q '^ready' "$out" && return 0
    sleep 0.1
  done
  echo "the simulated slave did not start" >&2
  exit 1
}

# Prints each data and alarm record once it is written. Each kind has files
# of its own, so each is followed on its own.
follow_records() {
  SHOWN_DATA=0
  SHOWN_ALARMS=0
  while kill -0 "$SERVICE_PID" 2>/dev/null; do
    build/tools/record-dump "$DATA" > "$DUMP" 2>/dev/null || true
    print_new alarm SHOWN_ALARMS
    print_new data SHOWN_DATA
    sleep 1
  done
}

# print_new KIND COUNTER: prints the records of the kind beyond the first
# $COUNTER of the last dump, then sets COUNTER to their number.
print_new() {
  local count
  count=$(grep -c "^$1 " "$DUMP" || true)
  if [ "$count" -gt "${!2}" ]; then grep "^$1 " "$DUMP" | tail -n +"$((${!2} + 1))"; fi
  printf -v "$2" '%s' "$count"
}

ECHO=""
if [ "${1:-}" = "--echo" ]; then ECHO="d"; fi

build
make_root
make_stand_ins
trap stop_all INT TERM EXIT
start_slave
echo "=== ravix-srv on $ROOT, a simulated slave on dev/ttyHS0 (Ctrl+C stops both)"
echo "    records:  $DATA"
echo "              look at them with: build/tools/record-dump $DATA"
echo "    log:      $ROOT/home/root/ravix/logs/ravix-log-01.txt"
echo "    tags:     $ROOT/home/root/ravix/cfg/tag*_info.txt"
echo "    an alarm: echo 0 > $ROOT/sys/class/gpio/gpio2/value  (the door contact changes)"
(cd "$ROOT" && RAVIX_ROOT="$ROOT" PATH="$STAND_INS:$PATH" exec "$REPO/build/ravix-srv" $ECHO) &
SERVICE_PID=$!
if [ -n "$ECHO" ]; then
  wait "$SERVICE_PID" || true
else
  follow_records
fi
