#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, for x86-64 and
# 32-bit x86. Safe to run again; does nothing when all is already there.
# Prints one line per step; a step's full output only when it fails.
set -euo pipefail

native=(
  build-essential g++ g++-multilib cmake ninja-build pkg-config
  googletest libgtest-dev libbenchmark-dev
  qemu-user
  sqlite3 libsqlite3-dev
  libssl-dev libxml2-dev libxml2-utils liblcms2-dev
  python3 coreutils ccache
  clang libclang-rt-14-dev lld
  snmpd snmp openssl ghostscript
  locales
  icc-profiles-free
  libjpeg-turbo-progs libjpeg62-turbo-dev zlib1g-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-wqy-zenhei libfreetype-dev libpng-dev
  ghostscript
)
i386=(
  libc6-dev:i386 libstdc++-12-dev:i386 libsqlite3-dev:i386 libssl-dev:i386 libxml2-dev:i386 liblcms2-dev:i386
  libjpeg62-turbo-dev:i386 zlib1g-dev:i386 libfreetype-dev:i386 libpng-dev:i386
)

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# step "what" command...: one line, the command's output kept for a failure.
step() {
  local what=$1
  shift
  printf 'setup: %s\n' "$what"
  if ! "$@" >"$log" 2>&1; then
    printf 'setup: failed: %s\n' "$what" >&2
    cat "$log" >&2
    exit 1
  fi
}

# apt_step "what" command...: a step that takes the package manager's locks.
# Another apt or dpkg (a second set-up, an unattended upgrade) may hold them:
# the step waits for it, bounded, and says so, instead of failing. apt waits
# for the dpkg locks itself (DPkg::Lock::Timeout); for the lists and archives
# locks it does not wait, so the step is tried again while they are held.
lock_wait=${QV_SETUP_LOCK_WAIT:-900}
APT=(apt-get -o "DPkg::Lock::Timeout=$lock_wait")
lock_text='Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock|locked by another process|database area is locked'
apt_step() {
  local what=$1 deadline=$((SECONDS + lock_wait)) said=false pid rc
  shift
  printf 'setup: %s\n' "$what"
  while :; do
    "$@" >"$log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      if ! $said && grep -qE "$lock_text" "$log"; then
        printf 'setup: waiting for the package manager, held by another process (at most %d s): %s\n' \
          "$lock_wait" "$(grep -m1 -oE "($lock_text).*" "$log")"
        said=true
      fi
      sleep 1
    done
    rc=0
    wait "$pid" || rc=$?
    [ $rc -ne 0 ] || break
    if grep -qE "$lock_text" "$log" && [ $SECONDS -lt $deadline ]; then
      if ! $said; then
        printf 'setup: waiting for the package manager, held by another process (at most %d s): %s\n' \
          "$lock_wait" "$(grep -m1 -oE "($lock_text).*" "$log")"
        said=true
      fi
      sleep 3
      continue
    fi
    printf 'setup: failed: %s\n' "$what" >&2
    cat "$log" >&2
    exit 1
  done
  if $said; then printf 'setup: the package manager is free again\n'; fi
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${native[@]}" "${i386[@]}"; do installed "$p" || missing+=("$p"); done
update=false
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  apt_step "adding the i386 architecture" $SUDO dpkg --add-architecture i386
  update=true
fi

# ---- source package entries --------------------------------------------------
# apt-get source needs deb-src entries. They are made from the machine's own
# configured sources (the same mirrors, suites, components and keys), so the
# project never names a mirror of its own.
src_list=/etc/apt/sources.list.d/netprobe-deb-src.sources
src_entries() {
  local f
  # deb822 files: every enabled stanza of type deb again as deb-src.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$src_list" ] || continue
    awk '
      function flush() {
        if (n && deb && !src && enabled) { for (i = 1; i <= n; i++) print lines[i]; print "" }
        n = 0; deb = 0; src = 0; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      {
        line = $0
        if (tolower($1) == "types:") {
          for (i = 2; i <= NF; i++) { if ($i == "deb") deb = 1; if ($i == "deb-src") src = 1 }
          line = "Types: deb-src"
        }
        if (tolower($1) == "enabled:" && tolower($2) == "no") enabled = 0
        lines[++n] = line
      }
      END { flush() }' "$f"
  done
  # One-line files: "deb [options] uri suite components" as deb-src stanzas.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '
      $1 == "deb" {
        opts = ""; i = 2
        if ($2 ~ /^\[/) { while (i <= NF) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } i++ } }
        uri = $i; suite = $(i + 1); comps = ""
        for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
        print "Types: deb-src"; print "URIs: " uri; print "Suites: " suite
        if (comps != "") print "Components: " comps
        if (match(opts, /signed-by=[^] ]+/)) print "Signed-By: " substr(opts, RSTART + 10, RLENGTH - 10)
        print ""
      }' "$f"
  done
}

# ---- Net-SNMP (netprobe's SNMPv3) -------------------------------------------
# netprobe compiles Net-SNMP 5.9.3 in, taken from Debian's source package with
# the ordinary source tooling and kept in a cache outside the source tree;
# the build (snmp/v3) copies, patches and compiles it.
netsnmp_version=5.9.3+dfsg-2+deb12u1
netsnmp_cache=${NETSNMP_CACHE:-$(cd "$(dirname "$0")/.." && pwd)/build/_deps}
if [ ! -f "$netsnmp_cache/net-snmp-5.9.3+dfsg/snmplib/snmp_api.c" ]; then
  wanted=$(src_entries)
  if [ -z "$wanted" ]; then
    echo "setup: failed: the machine has no package sources to take source entries from" >&2
    exit 1
  fi
  if [ "$(cat "$src_list" 2>/dev/null)" != "$wanted" ]; then
    write_entries() { printf '%s\n' "$wanted" | $SUDO tee "$src_list" >/dev/null; }
    step "adding source entries from the machine's package sources" write_entries
    update=true
  fi
  if $update; then
    apt_step "updating the package lists" $SUDO "${APT[@]}" update
    update=false
  fi
  # The library part only needs a C compiler for both architectures (above),
  # dpkg-dev to unpack the source and patch to apply our changes.
  tools=()
  for p in dpkg-dev patch; do installed "$p" || tools+=("$p"); done
  [ ${#tools[@]} -eq 0 ] || apt_step "installing ${tools[*]}" $SUDO "${APT[@]}" install -y --no-install-recommends "${tools[@]}"
  mkdir -p "$netsnmp_cache"
  # The pinned revision, else the release's current one (same upstream 5.9.3).
  # A second set-up of this checkout fetching at the same time waits for the
  # first and then finds the source there.
  fetch() (
    cd "$netsnmp_cache" && exec 9>.fetch.lock && flock -w "$lock_wait" 9 || exit 1
    [ -f net-snmp-5.9.3+dfsg/snmplib/snmp_api.c ] ||
      apt-get source "net-snmp=$netsnmp_version" || apt-get source net-snmp
  )
  step "fetching the Net-SNMP source into $netsnmp_cache" fetch
fi
# ---- end of Net-SNMP --------------------------------------------------------

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages are installed"
  exit 0
fi
if $update || [ ${#missing[@]} -gt 0 ]; then
  apt_step "updating the package lists" $SUDO "${APT[@]}" update
fi
apt_step "installing ${#missing[@]} packages: ${missing[*]}" \
  $SUDO "${APT[@]}" install -y --no-install-recommends "${missing[@]}"
echo "setup: done"
