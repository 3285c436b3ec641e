#!/usr/bin/env bash
# Builds the static Net-SNMP library that netprobe compiles in: a fresh copy
# of Debian's source (fetched by scripts/setup.sh), our patches, a configure
# for the client library alone, then only the library's objects.
#   build.sh SOURCE WORK CC CFLAGS HOST LAUNCHER PATCH...
# HOST is the configure host triplet ("" for the build machine), LAUNCHER the
# compiler cache the project's own compiles go through ("" for none).
#
# With the compiler cache in use, what configure wrote is kept beside that
# cache, keyed by everything that decides it (architecture, compiler and its
# version, flags, the C library, the source, the patches and this script with
# its options), so a build of inputs configured before skips configure's
# thousands of serial checks. CCACHE_DISABLE turns both off: a cold build
# stays cold.
#
# QV_NETSNMP_INSTRUMENT_CC, when set, is a compiler command (the fuzz
# build's clang with coverage and the sanitizers) that compiles the library
# again after the plain build, every file but the four bundled crypto files
# whose inline assembly only gcc takes, so the parsers of a datagram (the
# message, the security model, the ASN.1 reader) are fuzzed with coverage.
set -euo pipefail
source_dir=$1 work=$2 cc=$3 cflags=$4 host=$5 launcher=$6
shift 6
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$source_dir/snmplib/snmp_api.c" ]; then
  echo "Net-SNMP source not found in $source_dir: run scripts/setup.sh" >&2
  exit 1
fi

# ccache's own reading of its switch: set, and not a word for "false".
case "${CCACHE_DISABLE-}" in
  "" | 0 | [Ff][Aa][Ll][Ss][Ee] | [Nn][Oo] | [Dd][Ii][Ss][Aa][Bb][Ll][Ee]) ;;
  *) launcher="" ;;
esac

kept=""
if [ -n "$launcher" ]; then
  kept_dir=${QV_CONFIGURE_CACHE:-$(dirname "$("$launcher" -k cache_dir)")/qvpf-configure}
  key=$(
    {
      echo "host=$host machine=$(uname -m) cc=$cc cflags=$cflags"
      $cc --version 2>&1 | head -1
      $cc -dumpmachine
      getconf GNU_LIBC_VERSION
      basename "$source_dir"
      sha256sum <"$source_dir/configure"
      sha256sum <"$here/build.sh"
      for p in "$@"; do sha256sum <"$p"; done
    } | sha256sum | cut -c1-32
  )
  kept=$kept_dir/netsnmp-$key.tar
fi

rm -rf "$work/src" "$work/configured.list" "$work/configure.stamp"
mkdir -p "$work"
cp -a "$source_dir" "$work/src"
cd "$work/src"
for p in "$@"; do
  patch -p1 -s --no-backup-if-mismatch < "$p"
done
# The patched sources include netprobe's hooks; beside Net-SNMP's own
# headers they need no path of this checkout in the flags.
cp "$here/netprobe_crypto_hooks.h" "$here/netprobe_thread_hooks.h" include/

if [ -n "$kept" ] && tar -xmf "$kept" 2>/dev/null; then
  # One time for every file configure wrote, later than the patched
  # sources: make then sees the configuration as current.
  tar -tf "$kept" | xargs -d '\n' touch -c -h -d "@$(date +%s)"
  echo "configured from $kept" > configure.out
else
  host_args=()
  [ -z "$host" ] || host_args=(--host="$host" --build="$(./config.guess)")
  touch ../configure.stamp
  # configure re-runs itself under bash when it finds it; its thousands of
  # small subshells and tests start faster under dash, and what it writes
  # (the configured headers) comes out the same.
  config_shell=()
  [ ! -x /bin/dash ] || config_shell=(env CONFIG_SHELL=/bin/dash /bin/dash)
  "${config_shell[@]}" ./configure -q "${host_args[@]}" CC="${launcher:+$launcher }$cc" CFLAGS="$cflags" \
    --disable-agent --disable-applications --disable-manuals --disable-scripts --disable-mibs \
    --disable-mib-loading --disable-embedded-perl --without-perl-modules --without-python-modules \
    --disable-shared --enable-static --with-defaults --with-openssl=internal --enable-reentrant \
    --with-transports="UDP UDPIPv6" \
    --with-out-transports="TCP TCPIPv6 Unix Callback Alias AAL5PVC IPX STD TLSBase DTLSUDP TLSTCP SSH UDPshared" \
    --with-security-modules=usm --without-rpm --without-pcre --without-nl --without-systemd \
    --with-persistent-directory=/nonexistent/netprobe --with-default-snmp-version=3 \
    --with-sys-contact=none --with-sys-location=none --with-logfile=none > configure.out
  # What configure wrote, listed before make writes anything.
  [ -z "$kept" ] || find . -newer ../configure.stamp \( -type f -o -type l \) -print > ../configured.list
fi
make -s -C snmplib -j"$(nproc)" libnetsnmp.la > make.out 2>&1 || { tail -40 make.out >&2; exit 1; }
if [ -n "${QV_NETSNMP_INSTRUMENT_CC-}" ]; then
  for lo in $(find snmplib -name '*.lo'); do
    base=${lo%.lo}
    case "$base" in
      */openssl_md5 | */openssl_sha1 | */openssl_set_key | */openssl_des_enc) continue ;;
    esac
    rm -f "$lo" "$base.o" "$(dirname "$base")/.libs/$(basename "$base").o"
  done
  make -s -C snmplib -j"$(nproc)" CC="${launcher:+$launcher }$QV_NETSNMP_INSTRUMENT_CC" \
    LIBTOOL="/bin/sh ../libtool --tag=CC" libnetsnmp.la > make-instrumented.out 2>&1 ||
    { tail -40 make-instrumented.out >&2; exit 1; }
fi
cp snmplib/.libs/libnetsnmp.a "$work/libnetsnmp.a"

# Kept once the library is built, and whole (written aside, then moved in):
# a second build of the same inputs may be storing it at the same time.
if [ -f ../configured.list ] && [ ! -f "$kept" ]; then
  mkdir -p "$kept_dir"
  tmp=$(mktemp "$kept_dir/.netsnmp.XXXXXX")
  if tar -cf "$tmp" -T ../configured.list; then mv -f "$tmp" "$kept"; else rm -f "$tmp"; fi
fi
rm -f ../configured.list ../configure.stamp
