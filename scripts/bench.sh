#!/usr/bin/env bash
# Builds the optimised preset (no sanitizers), runs every benchmark program,
# then sets the driver beside the programs a user would pick instead:
#   - PCL XL bytes and time: the sample job, a 100-page job and a 4096 x 4096
#     image against Ghostscript's "pxlcolor" device on the same pages as
#     PostScript, and against GhostPCL's "pxlcolor" re-encoding our job;
#   - SNMP: netprobe against snmpget and snmpwalk on an snmpd it starts on
#     127.0.0.1 with a table of 1,000 rows.
# Each comparison prints project, peer (or baseline), ratio (project / peer;
# below 1 is better for bytes and times) and notes. Timed rows run the two
# sides in turn (A B A B ...) and print the median, the spread and the load
# average: on a busy machine read the ratios, not the seconds. A row whose
# two sides did not do the same work (a peer that warns, pages that render
# differently) prints what differed instead of a ratio.
#
#   bash scripts/bench.sh            (QV_BENCH_ROUNDS=N for N paired runs, default 5;
#                                     QV_BENCH_PEERS_ONLY=1 for the peer tables alone)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
rounds=${QV_BENCH_ROUNDS:-5}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF >/dev/null
benches=(rk_output_bench render_job_bench rk_property_bench pdl_bench color_bench statmon_job_bench
         description_bench devcaps_bench sheet_bench watermark_bench platform_gdi_bench page_bench snmp_bench qvhost)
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
peers_only=${QV_BENCH_PEERS_ONLY:-}
[ -n "$peers_only" ] || {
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
}

# ---- peers ------------------------------------------------------------------
gpcl6=${QV_GPCL6:-$(sed -n 's/^QV_GPCL6:FILEPATH=//p' "$build/CMakeCache.txt")}
[ -x "$gpcl6" ] || { echo "bench: the PCL XL interpreter (gpcl6) is missing" >&2; exit 1; }
command -v gs >/dev/null || { echo "bench: Ghostscript (gs) is missing (scripts/setup.sh installs it)" >&2; exit 1; }

# Rows: scripts/bench_rows.py runs both sides in turn (A B A B ...), prints
# medians, spread and the load average, and prints no ratio when a side
# warns on standard error or its pages render differently.
rows_py=$root/scripts/bench_rows.py
q() { printf '%q ' "$@"; }
timed() { python3 "$rows_py" time "$@"; }
sizes() { python3 "$rows_py" bytes "$@"; }
heads() { python3 "$rows_py" header "$1"; }
ratio() { python3 "$rows_py" ratio "$1" "$2"; }
row() { printf '%-54s %18s %18s %7s  %s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "${4:-}"; }
bytes() { stat -c %s "$1"; }

page_bench=$(bin page_bench)
gs_args=(-q -dNOPAUSE -dBATCH -dSAFER -r600 -sDEVICE=pxlcolor)
gpcl6_args=(-dNOPAUSE -dBATCH -r600 -sDEVICE=pxlcolor)
gs_pxl() { gs "${gs_args[@]}" -sOutputFile="$2" "$1"; }
# GhostPCL re-encoding a job; its standard error kept beside the output.
gpcl6_pxl() { "$gpcl6" "${gpcl6_args[@]}" -o "$2" "$1" 2>"$2.err"; }
# The printer is installed once on a machine folder the timed runs share.
export QV_BENCH_MACHINE=$work/bench-machine
mkdir -p "$QV_BENCH_MACHINE"
ours() { q "$page_bench" "$@"; }
peer_gs() { q gs "${gs_args[@]}" -sOutputFile="$work/peer.pxl" "$1"; }
figure='printed in ([0-9.]+) s'

section "PCL XL against Ghostscript and GhostPCL (pxlcolor)"
echo "Both sides: A4, colour, 600 dpi; the PostScript draws the sample's boxes, text, lines (one device pixel"
echo "wide) and images at the printer context's positions (tools/qvhost/page_bench.cpp). \"whole process\" runs"
echo "page_bench (print only, the printer installed before) against gs; \"in process\" is page_bench's own print"
echo "time against the peer's cost of the same added work (the difference of two runs)."
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
heads peer
"$page_bench" sample "$work/sample.pxl" "$work/sample.ps" >/dev/null
gs_pxl "$work/sample.ps" "$work/sample-gs.pxl"
gpcl6_pxl "$work/sample.pxl" "$work/sample-gpcl6.pxl"
sizes "sample job, bytes (gs on the same pages)" "$work/sample.pxl" "$work/sample-gs.pxl" --render "$gpcl6"
sizes "sample job, bytes (GhostPCL re-encoding it)" "$work/sample.pxl" "$work/sample-gpcl6.pxl" \
  --peer-err "$work/sample-gpcl6.pxl.err" --render "$gpcl6"
timed "sample job, whole process, s (gs)" "$rounds" "$(ours sample "$work/t.pxl" -)" "$(peer_gs "$work/sample.ps")"

# A document's fixed cost: one page, the whole process against gs on the same page.
"$page_bench" pages 1 "$work/pages1.pxl" "$work/pages1.ps" >/dev/null
timed "one page, whole process, s (gs)" "$rounds" "$(ours pages 1 "$work/t.pxl" -)" "$(peer_gs "$work/pages1.ps")"
# The same document inside the process (context, document, page, end; the printer's context made once
# before): what a process that prints pays a document, against the peer's whole one-page process. The
# process's first document also pays for what the process uses first; one that prints on pays each
# later one.
timed "one page, in process, first document, ms (gs: whole process)" "$rounds" "$(ours pages 1 "$work/t.pxl" -)" \
  "$(peer_gs "$work/pages1.ps")" --a-figure "$figure" --unit ms --goal "5 ms or less (20 ms before)"
timed "one page, in process, a later document, ms (gs: whole process)" "$rounds" \
  "$(ours docs 21 "$work/t.pxl" -)" "$(peer_gs "$work/pages1.ps")" --a-figure 'the others ([0-9.]+) s each' \
  --unit ms --goal "5 ms or less (20 ms before)"
"$page_bench" pages 10 "$work/pages10.pxl" "$work/pages10.ps" >/dev/null
"$page_bench" pages 510 "$work/pages510.pxl" "$work/pages510.ps" >/dev/null
"$page_bench" pages 100 "$work/pages.pxl" "$work/pages.ps" >/dev/null
gs_pxl "$work/pages.ps" "$work/pages-gs.pxl"
sizes "100 pages, bytes (gs on the same pages)" "$work/pages.pxl" "$work/pages-gs.pxl" --render "$gpcl6"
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
timed "100 pages, whole process, s (gs)" "$rounds" "$(ours pages 100 "$work/t.pxl" -)" "$(peer_gs "$work/pages.ps")"
timed "a page more, in process, ms (gs: (510 - 10 pages) / 500)" "$rounds" \
  "$(ours pages 10 "$work/t.pxl" -)" "$(peer_gs "$work/pages10.ps")" \
  --a2 "$(ours pages 510 "$work/t.pxl" -)" --a-figure "$figure" --b2 "$(peer_gs "$work/pages510.ps")" --span 500 --unit ms

"$page_bench" image 16 "$work/image16.pxl" "$work/image16.ps" >/dev/null
"$page_bench" image 4096 "$work/image.pxl" "$work/image.ps" >/dev/null
gs_pxl "$work/image.ps" "$work/image-gs.pxl"
gpcl6_pxl "$work/image.pxl" "$work/image-gpcl6.pxl"
sizes "4096 x 4096 colour image, bytes (gs on the same image)" "$work/image.pxl" "$work/image-gs.pxl" --render "$gpcl6"
sizes "4096 x 4096 colour image, bytes (GhostPCL re-encoding)" "$work/image.pxl" "$work/image-gpcl6.pxl" \
  --peer-err "$work/image-gpcl6.pxl.err" --render "$gpcl6"
timed "4096 x 4096 image, whole process, s (gs)" "$rounds" "$(ours image 4096 "$work/t.pxl" -)" "$(peer_gs "$work/image.ps")"
timed "4096 x 4096 image, in process, s (gs: less a 16 x 16 one)" "$rounds" \
  "$(ours image 16 "$work/t.pxl" -)" "$(peer_gs "$work/image16.ps")" \
  --a2 "$(ours image 4096 "$work/t.pxl" -)" --a-figure "$figure" --b2 "$(peer_gs "$work/image.ps")"
timed "4096 x 4096 image, whole process, s (GhostPCL re-encoding)" "$rounds" "$(ours image 4096 "$work/t.pxl" -)" \
  "$(q "$gpcl6" "${gpcl6_args[@]}" -o "$work/peer.pxl" "$work/image.pxl")"
# Every job decodes whole: the interpreter has nothing to say about it.
for job in sample pages image; do
  err=$("$gpcl6" -dNOPAUSE -dBATCH -sDEVICE=nullpage "$work/$job.pxl" 2>&1 >/dev/null || true)
  [ -z "$err" ] || echo "bench: GhostPCL reports on $job.pxl: $err" >&2
done

section "The JPEG mode against libjpeg-turbo's tools on the same pixels (800 x 600)"
echo "The mode's settings (render/draw, pdl_bench jpeg): libjpeg's defaults (4:2:0 for colour, accurate integer"
echo "DCT), quality 83 with baseline tables, optimised Huffman coding; cjpeg with the same settings"
echo "(-quality 83 -baseline -optimize); tjbench at quality 83, 4:2:0 (grey: GRAY), its own Huffman tables."
echo "Times: the mode in process and tjbench in process; cjpeg's is a photo's run less an 8 x 8 image's run."
heads peer
pdl=$(bin pdl_bench)
jpegs=$work/jpeg
mkdir -p "$jpegs"
"$pdl" jpeg "$jpegs" 1 >/dev/null
printf 'P6\n8 8\n255\n%192s' '' >"$jpegs/tiny.ppm"
for pic in photo.ppm flat.ppm gray.pgm; do
  cjpeg -quality 83 -baseline -optimize -outfile "$jpegs/$pic.cjpeg.jpg" "$jpegs/$pic"
  same="differs from cjpeg's bytes"
  cmp -s "$jpegs/$pic.qv.jpg" "$jpegs/$pic.cjpeg.jpg" && same="byte for byte cjpeg's"
  sizes "$pic: JPEG bytes (cjpeg, the same settings)" "$jpegs/$pic.qv.jpg" "$jpegs/$pic.cjpeg.jpg" --note "$same"
  sub=420 fmt=(-rgb)
  [ "$pic" != gray.pgm ] || { sub=GRAY fmt=(); }
  tj=(tjbench "$jpegs/$pic" 83 -subsamp "$sub" "${fmt[@]}" -componly -nowrite -benchtime 0.5 -warmup 0.1)
  tj_bytes=$("${tj[@]}" | sed -n 's/.*Output image size: *\([0-9]*\) bytes.*/\1/p' | head -1)
  row "$pic: JPEG bytes (tjbench, its Huffman tables)" "$(bytes "$jpegs/$pic.qv.jpg")" "$tj_bytes"
  timed "$pic: JPEG mode, ms an image (tjbench)" "$rounds" "$(q "$pdl" jpeg "$jpegs" 10)" "$(q "${tj[@]}")" \
    --a-figure "$pic [^:]*: ([0-9.]+) s an image" --b-figure "Frame rate: *([0-9.]+) fps" --b-invert 1 --unit ms
done
timed "photo.ppm: JPEG mode, ms an image (cjpeg, less 8 x 8)" "$rounds" "$(q "$pdl" jpeg "$jpegs" 10)" \
  "$(q cjpeg -quality 83 -baseline -optimize -outfile "$jpegs/peer.jpg" "$jpegs/tiny.ppm")" \
  --a-figure "photo.ppm [^:]*: ([0-9.]+) s an image" \
  --b2 "$(q cjpeg -quality 83 -baseline -optimize -outfile "$jpegs/peer.jpg" "$jpegs/photo.ppm")" --unit ms

[ -n "$peers_only" ] || {
section "Spooling, description and property sheet (from the benchmarks above)"
echo "Each benchmark times both sides in its own process (its own rounds; see its section above)."
heads baseline
spool=$(sed -n 's/^spooled and replayed: *\([0-9.]*\) s.*/\1/p' "$work/render_job_bench.out")
straight=$(sed -n 's/^straight through: *\([0-9.]*\) s.*/\1/p' "$work/render_job_bench.out")
row "page spool + replay, s (straight through)" "$spool" "$straight"
floor=$(sed -n 's/^floor, through a file: *\([0-9.]*\) s.*/\1/p' "$work/render_job_bench.out")
row "  floor: the sides through a file, s (straight)" "$floor" "$straight"
cache=$(sed -n 's/^cache load (read, check) *[0-9.]* us *\([0-9.]*\) us/\1/p' "$work/description_bench.out")
parse=$(sed -n 's/^parse and compile *[0-9.]* us *\([0-9.]*\) us/\1/p' "$work/description_bench.out")
plain=$(sed -n 's/^floor (plain read) *[0-9.]* us *\([0-9.]*\) us/\1/p' "$work/description_bench.out")
row "big description: cache load, us (parse)" "$cache" "$parse"
row "big description: cache load, us (plain read)" "$cache" "$plain"
# The same on a process's first use: each side once in a process of its own (medians of 15).
first_load=$(sed -n 's/^first use: cache load *[0-9.]* us *\([0-9.]*\) us/\1/p' "$work/description_bench.out")
first_plain=$(sed -n 's/^first use: plain read *[0-9.]* us *\([0-9.]*\) us/\1/p' "$work/description_bench.out")
row "big description: first use, cache load, us (plain read)" "$first_load" "$first_plain" "fresh processes"
# A process's first use: the files' stamps checked, then the cache loaded (goal: 1/50 of the parse or
# less); the digest instead when the stamps differ (a copied driver folder).
digest=$(sed -n 's/^digest of the text *[0-9.]* us *\([0-9.]*\) us/\1/p' "$work/description_bench.out")
stamps=$(sed -n 's/^stamps of the files *[0-9.]* us *\([0-9.]*\) us/\1/p' "$work/description_bench.out")
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a + b }'; }
row "big description: stamps + load, us (parse + compile)" "$(sum "$stamps" "$cache")" "$parse" "goal 0.02 or less"
row "big description: digest + load, us (parse + compile)" "$(sum "$digest" "$cache")" "$parse" "copied folder"
# The same for the sample printer (the benchmark's first column).
first() { sed -n "s/^$1 *\([0-9.]*\) us .*/\1/p" "$work/description_bench.out"; }
s_cache=$(first 'cache load (read, check)') s_parse=$(first 'parse and compile') s_plain=$(first 'floor (plain read)')
row "sample: cache load, us (plain read)" "$s_cache" "$s_plain" "goal 3 or less"
row "sample: first use, cache load, us (plain read)" "$(first 'first use: cache load')" "$(first 'first use: plain read')" \
  "fresh processes"
row "sample: stamps + load, us (parse + compile)" "$(sum "$(first 'stamps of the files')" "$s_cache")" "$s_parse" \
  "goal 0.02 or less"
# Parse + compile a MB: the same generated text at 264 KB and at 13 MB (goal: 1.2 or less), and beside
# the sample's own text (which holds more comment and fewer entries a MB).
permb() { awk -v c="$1" '$1 == "a" && $2 == "MB" { print $c }' "$work/description_bench.out"; }
row "parse + compile, ms a MB: 13 MB (the same text, 264 KB)" "$(permb 9)" "$(permb 7)" "goal 1.2 or less"
row "parse + compile, ms a MB: 13 MB generated (the sample)" "$(permb 9)" "$(permb 3)"
sheet=$(sed -n 's/^sheet (made, activated, painted, closed) *\([0-9.]*\) us.*/\1/p' "$work/sheet_bench.out")
dialogs=$(sed -n 's/^plain dialogs (made, painted, closed) *\([0-9.]*\) us.*/\1/p' "$work/sheet_bench.out")
row "5-tab document sheet, us (plain dialogs)" "$sheet" "$dialogs"
placed=$(sed -n 's/^placed once (baseline) *\([0-9.]*\) us.*/\1/p' "$work/watermark_bench.out")
tile=$(sed -n 's/^one tile \/ placed once .*(\([0-9.]*\) us a tile.*/\1/p' "$work/watermark_bench.out")
row "tiled Draft watermark, us a tile (placed once)" "$tile" "$placed"
}

[ -n "$peers_only" ] || {
section "qvhost show, whole process: a printer of 1,000 generated features against the sample printer"
qvhost=$(bin qvhost)
show_machine=$work/show-machine
"$(bin description_bench)" driver "$work/big-driver"
QV_MACHINE=$show_machine "$qvhost" install >/dev/null
QV_MACHINE=$show_machine "$qvhost" install --name "QV Big" --driver "$work/big-driver" >/dev/null
heads baseline
timed "show, s: 1,000 features (the sample printer)" "$rounds" \
  "$(q env QV_MACHINE="$show_machine" "$qvhost" show --printer "QV Big")" \
  "$(q env QV_MACHINE="$show_machine" "$qvhost" show)" --goal "3 or less"
}

[ -n "$peers_only" ] || {
section "Peak resident memory of the printing process (page_bench)"
echo "page_bench's peak resident set (getrusage) less the application's own image: the driver takes an image"
echo "from the application's bitmap a block of rows at a time, the spooler writes the job through to its spool"
echo "file and the output is streamed from it, so the peak does not grow with the job or the image."
heads baseline
peak='([0-9.]+) MB besides the application'
mem() { timed "$1" 3 "$2" "$3" --a-figure "$peak" --b-figure "$peak" --unit MB --goal "about 1"; }
mem "1,000 pages, peak MB (10 pages)" "$(ours pages 1000 "$work/t.pxl" -)" "$(ours pages 10 "$work/t.pxl" -)"
mem "2048 x 2048 image, peak MB (16 x 16)" "$(ours image 2048 "$work/t.pxl" -)" "$(ours image 16 "$work/t.pxl" -)"
mem "8192 x 8192 image, peak MB (16 x 16)" "$(ours image 8192 "$work/t.pxl" -)" "$(ours image 16 "$work/t.pxl" -)"
}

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
echo "Whole processes, taken in turn; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
heads peer
# A round trip to the agent is some tens of microseconds of a busy machine's
# scheduling: three times the rounds.
snmp_rounds=$((rounds * 3))
timed "v1 walk of 1,000 rows, s (snmpwalk -v1)" "$snmp_rounds" "$(q "$snmp" v1walk "$port" "$root_oid")" \
  "$(q snmpwalk -v1 -c public -On "127.0.0.1:$port" "$root_oid")"
timed "v3 GET authPriv, s (snmpget -v3)" "$snmp_rounds" \
  "$(q "$snmp" v3get "$port" "$root_oid.1.5" 1 "$user" "$auth" "$priv")" \
  "$(q snmpget "${v3[@]}" -On "127.0.0.1:$port" "$root_oid.1.5")"
timed "v3 walk of 1,000 rows, s (snmpwalk -v3)" "$snmp_rounds" \
  "$(q "$snmp" v3walk "$port" "$root_oid" "$user" "$auth" "$priv")" \
  "$(q snmpwalk "${v3[@]}" -On "127.0.0.1:$port" "$root_oid")"
timed "v3 walk of 1,000 rows, CPU s (snmpwalk -v3)" "$snmp_rounds" \
  "$(q "$snmp" v3walk "$port" "$root_oid" "$user" "$auth" "$priv")" \
  "$(q snmpwalk "${v3[@]}" -On "127.0.0.1:$port" "$root_oid")" --cpu 1 --goal "<= 1.0"
"$snmp" v3get "$port" "$root_oid.1.5" 100 "$user" "$auth" "$priv"
