#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each for
# SECONDS (default 60), QV_FUZZ_PARALLEL at a time; or, given
# QV_FUZZ_BUDGET, shares that many seconds of wall time among the targets.
# Each target starts from its checked-in corpus and keeps what it finds
# under build/fuzz/runs/<name>/: corpus/ (new inputs; the checked-in corpus
# stays untouched), crashes/ (crash-, leak-, timeout- and oom- inputs) and
# log.txt. Every worker process has a machine folder of its own. Prints one
# line per target: executions, executions per second, coverage (edges),
# features, and the crashes this run found (inputs kept from earlier runs
# are not counted again). Exits non-zero when any target found a new fault.
#   QV_FUZZ_JOBS      parallel fuzzing processes per target (default 1)
#   QV_FUZZ_PARALLEL  targets fuzzed side by side (default 1)
#   QV_FUZZ_ONLY      space-separated target names to run (default all)
#   QV_FUZZ_BUDGET    seconds of wall time for the whole run (overrides SECONDS)
#   QV_FUZZ_RUNS      executions after which a target stops (default: none);
#                     with QV_FUZZ_BUDGET each target starts with its share
#                     of the slots' time left (the fastest of the last run
#                     first), and what a target that reaches its executions
#                     early leaves goes to those after it
#   QV_FUZZ_NO_BUILD  1: run the targets as they are built (another build
#                     of the preset may still be running)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${QV_FUZZ_JOBS:-1}
parallel=${QV_FUZZ_PARALLEL:-1}
build=build/fuzz

# The packages (clang, its sanitizer runtimes) and Net-SNMP's source, which
# the targets build, come from the project's own set-up.
mkdir -p "$build"
bash scripts/setup.sh >"$build/setup.log" 2>&1 || {
  tail -40 "$build/setup.log" >&2
  echo "fuzz: set-up failed (log: $build/setup.log)" >&2
  exit 1
}

if [ "${QV_FUZZ_NO_BUILD:-0}" != 1 ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "${QV_JOBS:-3}" >"$build/build.log" 2>&1 || {
    tail -40 "$build/build.log" >&2
    echo "fuzz: build failed (log: $build/build.log)" >&2
    exit 1
  }
fi

# Runs one target; its line of figures goes to $run/line.txt, and
# $run/fault exists when it found a fault.
fuzz_target() {
  local name=$1 seeds=$2
  local run=$build/runs/$name
  mkdir -p "$run/corpus" "$run/crashes"
  rm -f "$run/fault" "$run/line.txt"
  # Crash inputs of earlier runs stay to look at; only those this run writes
  # count.
  local stamp=$run/started
  : >"$stamp"
  local log=$run/log.txt
  local status=0
  # -timeout: one input taking over 10 s is a hang; -rss_limit_mb: an input
  # may not make the parser take more than 2 GiB.
  # A target's own options, one a line, in fuzz/<name>.options beside its
  # corpus (the reason in a comment there).
  local own=()
  if [ -f "$seeds.options" ]; then
    while read -r option; do
      case $option in ''|'#'*) ;; *) own+=("$option") ;; esac
    done <"$seeds.options"
  fi
  local limit=$seconds
  if [ -n "$deadline" ]; then
    # Its share of the slots' time left among the targets not yet done.
    local left=$((deadline - $(date +%s)))
    limit=$((left * parallel / ${3:-1}))
    [ "$limit" -le "$left" ] || limit=$left
    [ "$limit" -ge 1 ] || limit=1
  fi
  local runs=()
  [ -z "${QV_FUZZ_RUNS:-}" ] || runs=(-runs="$QV_FUZZ_RUNS")
  local args=(-max_total_time="$limit" "${runs[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${own[@]}"
              -artifact_prefix="$run/crashes/" "$run/corpus" "$seeds")
  if [ "$jobs" -gt 1 ]; then
    # The workers share the corpus folder (each has its own machine folder);
    # -fork keeps going after a crash, so every fault of the run is kept.
    args=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 "${args[@]}")
  fi
  # The target runs in its own machine folder, kept with its run.
  QV_MACHINE=$PWD/$run/machine "$build/fuzz/bin/$name" "${args[@]}" >"$log" 2>&1 || status=$?
  local execs speed cov ft crashes
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  if [ -z "$execs" ]; then
    # -fork prints no final stats: the last status line holds the count.
    execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
    local took=$(( $(date +%s) - $(stat -c %Y "$stamp") ))
    [ -n "$execs" ] && speed=$((execs / (took > 0 ? took : 1)))
  fi
  # libFuzzer also keeps inputs slower than 10 s there (slow-unit-*): they
  # are kept to look at, but only a crash, timeout, leak or out-of-memory is
  # a fault.
  crashes=$(find "$run/crashes" -type f -newer "$stamp" ! -name 'slow-unit-*' | wc -l)
  if [ "$status" -ne 0 ] || [ "$crashes" -gt 0 ]; then touch "$run/fault"; fi
  printf '%-24s %12s %10s %8s %8s %8s\n' "$name" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$crashes" \
    >"$run/line.txt"
}

targets=()
while read -r name corpus; do
  [ -n "$name" ] || continue
  if [ -n "${QV_FUZZ_ONLY:-}" ] && ! [[ " $QV_FUZZ_ONLY " == *" $name "* ]]; then continue; fi
  targets+=("$name $corpus")
done <"$build/fuzz/targets.txt"
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz: no target to run" >&2
  exit 1
fi
deadline=
if [ -n "${QV_FUZZ_BUDGET:-}" ] && [ -n "${QV_FUZZ_RUNS:-}" ]; then
  # Each target runs to its executions or its share of the time left; the
  # fastest of the last run go first, so what they leave goes to the slow.
  deadline=$(( $(date +%s) + QV_FUZZ_BUDGET ))
  ordered=()
  while read -r _ entry; do ordered+=("$entry"); done < <(
    for entry in "${targets[@]}"; do
      read -r name _ <<<"$entry"
      speed=$(awk '{ print $3 }' "$build/runs/$name/line.txt" 2>/dev/null || true)
      [[ $speed =~ ^[0-9]+$ ]] || speed=0
      echo "$speed $entry"
    done | sort -n -r -s -k1,1)
  targets=("${ordered[@]}")
  echo "fuzz: ${#targets[@]} targets, each to $QV_FUZZ_RUNS executions or $QV_FUZZ_BUDGET s, $parallel at a time"
elif [ -n "${QV_FUZZ_BUDGET:-}" ]; then
  # Rounds of QV_FUZZ_PARALLEL targets share the budget evenly.
  rounds=$(( (${#targets[@]} + parallel - 1) / parallel ))
  seconds=$(( QV_FUZZ_BUDGET / rounds ))
  [ "$seconds" -ge 1 ] || seconds=1
  echo "fuzz: ${#targets[@]} targets, $seconds s each, $parallel at a time"
fi

names=()
running=0
for entry in "${targets[@]}"; do
  read -r name corpus <<<"$entry"
  names+=("$name")
  if [ "$parallel" -gt 1 ]; then
    if [ "$running" -ge "$parallel" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    # The targets not yet done: this one, those after it and those running.
    fuzz_target "$name" "$corpus" $(( ${#targets[@]} - ${#names[@]} + 1 + running )) &
    running=$((running + 1))
  else
    fuzz_target "$name" "$corpus" $(( ${#targets[@]} - ${#names[@]} + 1 ))
  fi
done
wait

faults=0
printf '%-24s %12s %10s %8s %8s %8s\n' target executions exec/s cov features new-crashes
for name in "${names[@]}"; do
  cat "$build/runs/$name/line.txt"
  if [ -e "$build/runs/$name/fault" ]; then faults=1; fi
done
if [ "$faults" -ne 0 ]; then
  echo "fuzz: new faults found: see the newest files of $build/runs/*/crashes and log.txt" >&2
  exit 1
fi
