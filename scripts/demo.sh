#!/usr/bin/env bash
# Set-up and build, then the main job on the sample printer. Each stage says
# what it does and how long it took; the build's own progress shows as it
# goes, and its full output is kept in build/demo-build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
stage() { echo "== [$(( $(date +%s) - start ))s] $*"; }
mkdir -p build
log=build/demo-build.log
: > "$log"
stage "set-up (packages; the full output goes to $log)"
bash scripts/setup.sh >>"$log" 2>&1 || { echo "set-up failed; see $log" >&2; exit 1; }
stage "configure (preset x64)"
cmake --preset x64 >>"$log" 2>&1 || { echo "configure failed; see $log" >&2; exit 1; }
stage "build qvhost and the sample printer (a first build takes several minutes)"
# Ninja's progress lines ("[n/m] ...") shown as they come, everything logged.
set +e
cmake --build --preset x64 -j "$(nproc)" --target qvhost 2>&1 | tee -a "$log" |
  { grep --line-buffered -E '^\[[0-9]+/[0-9]+\]'; true; }
rc=${PIPESTATUS[0]}
set -e
[ "$rc" -eq 0 ] || { echo "the build failed; see $log" >&2; exit 1; }
stage "qvhost demo"
build/x64/tools/qvhost demo "$@"
stage "done"
