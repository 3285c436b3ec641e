#!/usr/bin/env bash
# Builds the static Net-SNMP library that netprobe compiles in: a fresh copy
# of Debian's source (fetched by scripts/setup.sh), our patches, a configure
# for the client library alone, then only the library's objects.
#   build.sh SOURCE WORK CC CFLAGS HOST PATCH...
# HOST is the configure host triplet ("" for the build machine).
set -euo pipefail
source_dir=$1 work=$2 cc=$3 cflags=$4 host=$5
shift 5
if [ ! -f "$source_dir/snmplib/snmp_api.c" ]; then
  echo "Net-SNMP source not found in $source_dir: run scripts/setup.sh" >&2
  exit 1
fi
rm -rf "$work/src"
mkdir -p "$work"
cp -a "$source_dir" "$work/src"
cd "$work/src"
for p in "$@"; do
  patch -p1 -s --no-backup-if-mismatch < "$p"
done
host_args=()
[ -z "$host" ] || host_args=(--host="$host" --build="$(./config.guess)")
./configure -q "${host_args[@]}" CC="$cc" CFLAGS="$cflags" \
  --disable-agent --disable-applications --disable-manuals --disable-scripts --disable-mibs \
  --disable-mib-loading --disable-embedded-perl --without-perl-modules --without-python-modules \
  --disable-shared --enable-static --with-defaults --with-openssl=internal --enable-reentrant \
  --with-transports="UDP UDPIPv6" \
  --with-out-transports="TCP TCPIPv6 Unix Callback Alias AAL5PVC IPX STD TLSBase DTLSUDP TLSTCP SSH UDPshared" \
  --with-security-modules=usm --without-rpm --without-pcre --without-nl --without-systemd \
  --with-persistent-directory=/nonexistent/netprobe --with-default-snmp-version=3 \
  --with-sys-contact=none --with-sys-location=none --with-logfile=none > configure.out
make -s -C snmplib -j"$(nproc)" libnetsnmp.la > make.out 2>&1 || { tail -40 make.out >&2; exit 1; }
cp snmplib/.libs/libnetsnmp.a "$work/libnetsnmp.a"
