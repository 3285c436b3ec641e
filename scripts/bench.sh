#!/usr/bin/env bash
# Builds the optimised preset (no sanitizers), runs every benchmark program,
# then sets the driver beside the programs a user would pick instead:
#   - PCL XL bytes and time: the sample job, a 100-page job and a 4096 x 4096
#     image against Ghostscript's "pxlcolor" device on the same pages as
#     PostScript, and against GhostPCL's "pxlcolor" re-encoding our job;
#   - SNMP: netprobe against snmpget and snmpwalk on an snmpd it starts on
#     127.0.0.1 with a table of 1,000 rows.
# Each comparison prints project, peer and ratio (project / peer; below 1
# is better for bytes and times). Times are the best of several paired runs
# on a machine that may be busy: read the ratios, not the seconds.
#
#   bash scripts/bench.sh            (QV_BENCH_ROUNDS=N for N paired runs, default 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
rounds=${QV_BENCH_ROUNDS:-5}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF >/dev/null
benches=(rk_output_bench render_job_bench rk_property_bench pdl_bench color_bench statmon_job_bench
         description_bench devcaps_bench sheet_bench watermark_bench platform_gdi_bench page_bench snmp_bench)
echo "bench: building ${benches[*]}"
ninja -C "$build" -j"${QV_JOBS:-3}" "${benches[@]}" >/dev/null

work=$(mktemp -d /tmp/qv-bench-XXXXXX)
agent_pid=
cleanup() {
  if [ -n "$agent_pid" ]; then kill "$agent_pid" 2>/dev/null || true; wait "$agent_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export QV_MACHINE=$work/machine

bin() { find "$build" -name "$1" -type f -perm -u+x | head -1; }

# ---- every benchmark --------------------------------------------------------
section() { printf '\n== %s\n' "$1"; }
run_bench() {
  local name=$1; shift
  section "$name $*"
  "$(bin "$name")" "$@" 2>&1 | grep -v '^\[\|^Running main\|^$' | tee "$work/$name.out"
}
run_bench rk_output_bench
run_bench render_job_bench
run_bench rk_property_bench
run_bench pdl_bench 5
run_bench color_bench 1
run_bench statmon_job_bench 64
run_bench description_bench 10
run_bench devcaps_bench 10
run_bench sheet_bench 10
run_bench watermark_bench 20
run_bench platform_gdi_bench 3

# ---- peers ------------------------------------------------------------------
gpcl6=${QV_GPCL6:-$(sed -n 's/^QV_GPCL6:FILEPATH=//p' "$build/CMakeCache.txt")}
[ -x "$gpcl6" ] || { echo "bench: the PCL XL interpreter (gpcl6) is missing" >&2; exit 1; }
command -v gs >/dev/null || { echo "bench: Ghostscript (gs) is missing (scripts/setup.sh installs it)" >&2; exit 1; }

# Seconds of the best of $rounds runs of a command (its output dropped).
best() {
  python3 - "$rounds" "$@" <<'EOF'
import subprocess, sys, time
rounds, cmd = int(sys.argv[1]), sys.argv[2:]
best = None
for _ in range(rounds):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    took = time.perf_counter() - start
    best = took if best is None or took < best else best
print(f"{best:.4f}")
EOF
}
# Seconds of the best of N runs each of two commands, "ours peer", the runs
# taken in turn (ours, peer, ours, ...) so that a busy spell of the machine
# meets both alike. Each command comes as one word, quoted for the shell.
best_pair() {
  python3 - "$1" "$2" "$3" <<'EOF'
import shlex, subprocess, sys, time
rounds, cmds = int(sys.argv[1]), [shlex.split(c) for c in sys.argv[2:]]
best = [None, None]
for _ in range(rounds):
    for i, cmd in enumerate(cmds):
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        took = time.perf_counter() - start
        best[i] = took if best[i] is None or took < best[i] else best[i]
print(f"{best[0]:.4f} {best[1]:.4f}")
EOF
}
ratio() { python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print(f'{a / b:.2f}' if b else '-')" "$1" "$2"; }
row() { printf '%-46s %14s %14s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"; }
bytes() { stat -c %s "$1"; }

page_bench=$(bin page_bench)
gs_pxl() { gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pxlcolor -sOutputFile="$2" "$1"; }
gpcl6_pxl() { "$gpcl6" -dNOPAUSE -dBATCH -sDEVICE=pxlcolor -o "$2" "$1"; }
# The seconds a page_bench run spent printing (its own figure: no set-up).
printed() { sed -n 's/.*printed in \([0-9.]*\) s.*/\1/p' "$1"; }
# Best in-process print time of $rounds runs of page_bench.
best_print() {
  local best=
  for _ in $(seq "$rounds"); do
    "$page_bench" "$@" >"$work/print.out"
    local t; t=$(printed "$work/print.out")
    best=$(python3 -c "import sys; print(min(float(x) for x in sys.argv[1:] if x))" $best "$t")
  done
  echo "$best"
}

section "PCL XL against Ghostscript and GhostPCL (pxlcolor)"
printf '%-46s %14s %14s %8s\n' "" "project" "peer" "ratio"
"$page_bench" sample "$work/sample.pxl" "$work/sample.ps" >/dev/null
gs_pxl "$work/sample.ps" "$work/sample-gs.pxl"
gpcl6_pxl "$work/sample.pxl" "$work/sample-gpcl6.pxl" 2>/dev/null
row "sample job, bytes (gs on the same pages)" "$(bytes "$work/sample.pxl")" "$(bytes "$work/sample-gs.pxl")"
row "sample job, bytes (GhostPCL re-encoding it)" "$(bytes "$work/sample.pxl")" "$(bytes "$work/sample-gpcl6.pxl")"

"$page_bench" pages 100 "$work/pages.pxl" "$work/pages.ps" >/dev/null
gs_pxl "$work/pages.ps" "$work/pages-gs.pxl"
row "100 pages, bytes (gs on the same pages)" "$(bytes "$work/pages.pxl")" "$(bytes "$work/pages-gs.pxl")"
# Soft fonts live for a page (the font-download rules): each page with text
# carries its font's header and glyphs again. What that costs of the job:
font_bytes() {
  python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], 'rb').read()
i = d.find(b'\n', d.find(b') HP-PCL XL')) + 1
fixed = {0xC0: 1, 0xC1: 2, 0xC2: 4, 0xC3: 2, 0xC4: 4, 0xC5: 4, 0xD0: 2, 0xD1: 4, 0xD2: 8, 0xD3: 4, 0xD4: 8,
         0xD5: 8, 0xE0: 4, 0xE1: 8, 0xE2: 16, 0xE3: 8, 0xE4: 16, 0xE5: 16}
arrays = {0xC8: 1, 0xC9: 2, 0xCA: 4, 0xCB: 2, 0xCC: 4, 0xCD: 4}
last, font = 0, 0
while i < len(d):
    t = d[i]; i += 1
    if t in fixed: i += fixed[t]
    elif t in arrays:
        lt = d[i]; i += 1
        if lt == 0xC0: n = d[i]; i += 1
        elif lt == 0xC1: n = struct.unpack('<H', d[i:i + 2])[0]; i += 2
        else: n = struct.unpack('<I', d[i:i + 4])[0]; i += 4
        i += n * arrays[t]
    elif t == 0xF8: i += 1
    elif t == 0xF9: i += 2
    elif t in (0xFA, 0xFB):
        n = struct.unpack('<I', d[i:i + 4])[0] if t == 0xFA else d[i]
        i += (4 if t == 0xFA else 1) + n
        if last in (0x50, 0x53): font += n  # ReadFontHeader, ReadChar
    elif 0x41 <= t <= 0xBF: last = t
    elif t == 0x1B: break
print(font)
EOF
}
row "100 pages: soft-font bytes (sent per page) / job" "$(font_bytes "$work/pages.pxl")" "$(bytes "$work/pages.pxl")"
ours=$(best_print pages 100 "$work/pages.pxl" "$work/pages.ps")
peer=$(best gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pxlcolor -sOutputFile="$work/pages-gs.pxl" "$work/pages.ps")
row "100 pages, s (printing / gs whole process)" "$ours" "$peer"

"$page_bench" image 4096 "$work/image.pxl" "$work/image.ps" >/dev/null
gs_pxl "$work/image.ps" "$work/image-gs.pxl"
row "4096 x 4096 image, bytes (gs on the same image)" "$(bytes "$work/image.pxl")" "$(bytes "$work/image-gs.pxl")"
ours=$(best_print image 4096 "$work/image.pxl" "$work/image.ps")
peer=$(best "$gpcl6" -dNOPAUSE -dBATCH -sDEVICE=pxlcolor -o "$work/image-gpcl6.pxl" "$work/image.pxl")
row "4096 x 4096 image, s (printing / GhostPCL)" "$ours" "$peer"
peer=$(best gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pxlcolor -sOutputFile="$work/image-gs.pxl" "$work/image.ps")
row "4096 x 4096 image, s (printing / gs)" "$ours" "$peer"
# Every job decodes whole: the interpreter has nothing to say about it.
for job in sample pages image; do
  err=$("$gpcl6" -dNOPAUSE -dBATCH -sDEVICE=nullpage "$work/$job.pxl" 2>&1 >/dev/null || true)
  [ -z "$err" ] || echo "bench: GhostPCL reports on $job.pxl: $err" >&2
done

section "Spooling, description and property sheet (from the benchmarks above)"
printf '%-46s %14s %14s %8s\n' "" "project" "baseline" "ratio"
spool=$(sed -n 's/^spooled and replayed: *\([0-9.]*\) s.*/\1/p' "$work/render_job_bench.out")
straight=$(sed -n 's/^straight through: *\([0-9.]*\) s.*/\1/p' "$work/render_job_bench.out")
row "page spool + replay, s (straight through)" "$spool" "$straight"
cache=$(sed -n 's/^cache load (read, check) *[0-9.]* us *\([0-9.]*\) us/\1/p' "$work/description_bench.out")
parse=$(sed -n 's/^parse and compile *[0-9.]* us *\([0-9.]*\) us/\1/p' "$work/description_bench.out")
plain=$(sed -n 's/^floor (plain read) *[0-9.]* us *\([0-9.]*\) us/\1/p' "$work/description_bench.out")
row "big description: cache load, us (parse)" "$cache" "$parse"
row "big description: cache load, us (plain read)" "$cache" "$plain"
sheet=$(sed -n 's/^sheet (made, activated, painted, closed) *\([0-9.]*\) us.*/\1/p' "$work/sheet_bench.out")
dialogs=$(sed -n 's/^plain dialogs (made, painted, closed) *\([0-9.]*\) us.*/\1/p' "$work/sheet_bench.out")
row "5-tab document sheet, us (plain dialogs)" "$sheet" "$dialogs"
placed=$(sed -n 's/^placed once (baseline) *\([0-9.]*\) us.*/\1/p' "$work/watermark_bench.out")
tile=$(sed -n 's/^one tile \/ placed once .*(\([0-9.]*\) us a tile.*/\1/p' "$work/watermark_bench.out")
row "tiled Draft watermark, us a tile (placed once)" "$tile" "$placed"

# ---- SNMP ---------------------------------------------------------------------
section "SNMP against snmpget and snmpwalk (snmpd on 127.0.0.1, 1,000 rows)"
agent=$work/snmpd
mkdir -p "$agent/state" "$agent/client"
port=$(python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
user=benchuser auth="bench auth phrase" priv="bench priv phrase"
root_oid=1.3.6.1.4.1.99999.1
{
  echo "agentaddress udp:127.0.0.1:$port"
  echo "rocommunity public 127.0.0.1"
  echo "createUser $user SHA \"$auth\" AES \"$priv\""
  echo "rouser $user priv"
  for i in $(seq 1 1000); do echo "override .$root_oid.1.$i integer $i"; done
} >"$agent/snmpd.conf"
export MIBS= MIBDIRS=$agent/client SNMP_PERSISTENT_DIR=$agent/state SNMPCONFPATH=$agent/client HOME=$agent
/usr/sbin/snmpd -f -Lf "$agent/log" -C -c "$agent/snmpd.conf" &
agent_pid=$!
for _ in $(seq 100); do
  grep -q "NET-SNMP version" "$agent/log" 2>/dev/null && break
  sleep 0.05
done
rows=$(snmpwalk -v1 -c public -On "127.0.0.1:$port" "$root_oid" | wc -l)
[ "$rows" -eq 1000 ] || { echo "bench: the agent's table has $rows rows, not 1000" >&2; exit 1; }
snmp=$(bin snmp_bench)
v3=(-v3 -l authPriv -u "$user" -a SHA -A "$auth" -x AES -X "$priv")
printf '%-46s %14s %14s %8s\n' "" "project" "peer" "ratio"
# A round trip to the agent is some tens of microseconds of a busy machine's
# scheduling: three times the rounds, taken in turn.
snmp_rounds=$((rounds * 3))
q() { printf '%q ' "$@"; }
read -r ours peer < <(best_pair "$snmp_rounds" "$(q "$snmp" v1walk "$port" "$root_oid")" \
  "$(q snmpwalk -v1 -c public -On "127.0.0.1:$port" "$root_oid")")
row "v1 walk of 1,000 rows, s (snmpwalk -v1)" "$ours" "$peer"
read -r ours peer < <(best_pair "$snmp_rounds" "$(q "$snmp" v3get "$port" "$root_oid.1.5" 1 "$user" "$auth" "$priv")" \
  "$(q snmpget "${v3[@]}" -On "127.0.0.1:$port" "$root_oid.1.5")")
row "v3 GET authPriv, s (snmpget -v3)" "$ours" "$peer"
read -r ours peer < <(best_pair "$snmp_rounds" "$(q "$snmp" v3walk "$port" "$root_oid" "$user" "$auth" "$priv")" \
  "$(q snmpwalk "${v3[@]}" -On "127.0.0.1:$port" "$root_oid")")
row "v3 walk of 1,000 rows, s (snmpwalk -v3)" "$ours" "$peer"
"$snmp" v3get "$port" "$root_oid.1.5" 100 "$user" "$auth" "$priv"
echo "(whole processes, best of $snmp_rounds each, taken in turn)"
