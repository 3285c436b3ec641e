#!/usr/bin/env bash
# Set-up, build and test of both architectures: x86-64 (with AddressSanitizer
# and UBSan) and 32-bit x86 (under qemu-i386).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${QV_JOBS:-$(nproc)}
archs=${QV_ARCHS:-"x64 x86"}
status=0
for arch in $archs; do
  echo "=== $arch: configure and build"
  cmake --preset "$arch" >/dev/null
  cmake --build --preset "$arch" -j "$jobs"
  echo "=== $arch: test"
  ctest --preset "$arch" -j "$jobs" || status=1
done
exit $status
