#!/usr/bin/env bash
# Installs what the tests need (Debian, as root), builds, and runs every test:
# the unit and integration tests, then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake g++ make pkg-config libgtest-dev libssl-dev libmodbus-dev socat curl
          mbpoll python3 python3-pymodbus)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "missing packages: ${missing[*]} (run as root on Debian to install them)" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

JOBS=$(nproc 2>/dev/null || echo 2)

install_packages

echo "=== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$JOBS"

echo "=== unit and integration tests"
(cd build && ctest --output-on-failure -j"$JOBS" --timeout 300)

echo "=== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Line tables are enough for the sanitizers' reports and compile faster than full debug information.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DRAVIX_SANITIZE=ON \
      -DRAVIX_UNIT_ONLY=ON -DRAVIX_BUILD_BENCH=OFF
cmake --build build-asan -j"$JOBS" --target ravix_unit_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j"$JOBS" -L unit --timeout 300)

echo "=== all tests passed"
