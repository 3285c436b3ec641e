#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, for x86-64 and
# 32-bit x86. Safe to run again; does nothing when all is already there.
set -euo pipefail

native=(
  build-essential g++ g++-multilib cmake ninja-build pkg-config
  googletest libgtest-dev libbenchmark-dev
  qemu-user
  sqlite3 libsqlite3-dev
  libssl-dev
  python3 coreutils
  snmpd snmp
)
i386=(
  libc6-dev:i386 libstdc++-12-dev:i386 libsqlite3-dev:i386 libssl-dev:i386
)

missing=()
for p in "${native[@]}" "${i386[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(force-update)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
pkgs=()
for p in "${missing[@]}"; do [ "$p" = force-update ] || pkgs+=("$p"); done
[ ${#pkgs[@]} -eq 0 ] || $SUDO apt-get install -y -qq --no-install-recommends "${pkgs[@]}"
