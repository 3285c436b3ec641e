#!/usr/bin/env bash
# Set-up and build, then the main job on the sample printer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset x64 >/dev/null
cmake --build --preset x64 -j "$(nproc)" --target qvhost >/dev/null
exec build/x64/tools/qvhost demo "$@"
