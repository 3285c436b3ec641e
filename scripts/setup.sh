#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, for x86-64 and
# 32-bit x86. Safe to run again; does nothing when all is already there.
set -euo pipefail

native=(
  build-essential g++ g++-multilib cmake ninja-build pkg-config
  googletest libgtest-dev libbenchmark-dev
  qemu-user
  sqlite3 libsqlite3-dev
  libssl-dev libxml2-dev
  python3 coreutils ccache
  snmpd snmp
)
i386=(
  libc6-dev:i386 libstdc++-12-dev:i386 libsqlite3-dev:i386 libssl-dev:i386 libxml2-dev:i386
)

missing=()
for p in "${native[@]}" "${i386[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(force-update)
fi
# ---- Net-SNMP (netprobe's SNMPv3) -------------------------------------------
# netprobe compiles Net-SNMP 5.9.3 in, taken from Debian's source package with
# the ordinary source tooling and kept in a cache outside the source tree;
# the build (snmp/v3) copies, patches and compiles it.
netsnmp_version=5.9.3+dfsg-2+deb12u1
netsnmp_cache=${NETSNMP_CACHE:-$(cd "$(dirname "$0")/.." && pwd)/build/_deps}
if [ ! -f "$netsnmp_cache/net-snmp-5.9.3+dfsg/snmplib/snmp_api.c" ]; then
  SUDO=
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  src_list=/etc/apt/sources.list.d/netprobe-deb-src.sources
  if [ ! -f "$src_list" ]; then
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
      'Suites: bookworm bookworm-updates' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' '' \
      'Types: deb-src' 'URIs: http://deb.debian.org/debian-security' \
      'Suites: bookworm-security' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | $SUDO tee "$src_list" >/dev/null
    $SUDO apt-get update -qq
  fi
  # The library part only needs a C compiler for both architectures (above),
  # dpkg-dev to unpack the source and patch to apply our changes.
  for p in dpkg-dev patch; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      $SUDO apt-get install -y -qq --no-install-recommends "$p"
  done
  mkdir -p "$netsnmp_cache"
  # The pinned revision, else the release's current one (same upstream 5.9.3).
  (cd "$netsnmp_cache" && { apt-get source -qq "net-snmp=$netsnmp_version" || apt-get source -qq net-snmp; })
fi
# ---- end of Net-SNMP --------------------------------------------------------

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
pkgs=()
for p in "${missing[@]}"; do [ "$p" = force-update ] || pkgs+=("$p"); done
[ ${#pkgs[@]} -eq 0 ] || $SUDO apt-get install -y -qq --no-install-recommends "${pkgs[@]}"

