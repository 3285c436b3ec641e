#!/usr/bin/env bash
# Set-up, build and test of both architectures: x86-64 (with AddressSanitizer
# and UBSan) and 32-bit x86 (under qemu-i386). Each stage prints its time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QV_JOBS:-$(nproc)}
archs=${QV_ARCHS:-"x64 x86"}

stage_start=0
stage() { stage_start=$SECONDS; echo "=== $*"; }
stage_end() { echo "=== $1: $((SECONDS - stage_start)) s"; }

stage "set-up"
bash scripts/setup.sh
stage_end "set-up"
status=0
for arch in $archs; do
  stage "$arch: configure and build"
  cmake --preset "$arch" >/dev/null
  cmake --build --preset "$arch" -j "$jobs"
  stage_end "$arch: configure and build"
  stage "$arch: test"
  ctest --preset "$arch" -j "$jobs" || status=1
  stage_end "$arch: test"
done
echo "=== all stages: $SECONDS s"
exit $status
