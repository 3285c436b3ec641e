#!/usr/bin/env bash
# Set-up, build and test of both architectures: x86-64 (with AddressSanitizer
# and UBSan) and 32-bit x86 (under qemu-i386). Each stage prints its wall
# time and the CPU time (user + system) of what it ran; on a shared machine
# the CPU time is the figure to compare.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QV_JOBS:-$(nproc)}
# Some tests wait on sockets, timeouts and child processes: more tests than
# cores keep the cores busy meanwhile.
test_jobs=${QV_TEST_JOBS:-$((jobs * 2))}
archs=${QV_ARCHS:-"x64 x86"}

# CPU seconds used so far by the children of this shell, into $cpu. `times`
# runs in this shell itself (called in a subshell it counts the subshell's).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_read() {
  times >"$times_file"
  cpu=$(awk 'END { s = 0
    for (i = 1; i <= NF; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
    printf "%d", s }' "$times_file")
}
stage_start=0
stage_cpu=0
stage() {
  stage_start=$SECONDS
  cpu_read
  stage_cpu=$cpu
  echo "=== $*"
}
stage_end() {
  cpu_read
  echo "=== $1: $((SECONDS - stage_start)) s, CPU $((cpu - stage_cpu)) s"
}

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
  if ! ctest --preset "$arch" -j "$test_jobs"; then
    # LeakSanitizer's own tracer sometimes crashes at exit after every case
    # of a program passed: the sanitizer runtime (seen with gcc 12's) misreads the thread
    # storage of a loaded module (netprobe's) as glibc's old block layout
    # when the block starts 16 bytes into a page, and the leak check of a
    # thread still alive at exit scans the bogus range it recorded. Only
    # then are the failed programs run once more, with the leak check
    # taking no thread storage as roots (the range it misreads), and a
    # second failure of any of them fails the stage.
    if grep -q "Tracer caught signal" "build/$arch/Testing/Temporary/LastTest.log" 2>/dev/null; then
      echo "=== $arch: LeakSanitizer's tracer crashed at exit; the failed programs run once more"
      LSAN_OPTIONS=use_tls=0 ctest --preset "$arch" --rerun-failed || status=1
    else
      status=1
    fi
  fi
  stage_end "$arch: test"
done
cpu_read
echo "=== all stages: $SECONDS s, CPU $cpu s"
exit $status
