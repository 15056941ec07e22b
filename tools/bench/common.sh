# Set-up the benchmark scripts share: sourced, never run. Sets root, cache,
# ca (the cache's local CA, whose server certificate nginx presents) and
# wine_run. Functions that work on a scratch folder use $work; the ones for
# the benchmark program use $build and $bench_exe.
# shellcheck shell=bash disable=SC2034
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cache=${VELTHARION_CACHE:-/var/cache/veltharion}
# The set-up's CA of its current recipe, the one the build copies beside the programs.
ca=$cache/ca-r$(sed -n 's/^recipe=//p' "$root/tools/setup.sh")
wine_run=$root/tools/harness/wine-run.sh

say() { echo "[bench] $*" >&2; }

# What a benchmark starts ends when it exits, however it exits: at_exit
# COMMAND adds to the list, run last added first, after the Wine prefix's
# programs, services and server have ended.
exit_hooks=()
at_exit() { exit_hooks+=("$*"); }
run_exit_hooks() {
  end_wine
  local i
  for ((i = ${#exit_hooks[@]} - 1; i >= 0; i--)); do eval "${exit_hooks[i]}" || true; done
}
trap run_exit_hooks EXIT
trap 'exit 130' INT TERM

# Benchmarks run Wine on a prefix of their own, never the test harness's, so
# ending that prefix's server ends only what the benchmark started. Two
# benchmarks at once need two (VELTHARION_BENCH_WINEPREFIX names the
# other); a script may name its own before use_bench_prefix.
bench_prefix=${VELTHARION_BENCH_WINEPREFIX:-$root/build/bench-wineprefix}
bench_prefix_used=

use_bench_prefix() { # makes the prefix; wine and wine-run.sh run on it from here on
  export VELTHARION_WINEPREFIX=$bench_prefix WINEPREFIX=$bench_prefix
  bench_prefix_used=1
  bash "$root/tools/harness/prefix.sh"
}

# Wine's processes on the prefix (its server, services and programs): Wine
# executables whose environment names the prefix.
wine_processes() { # prefix
  local dir
  for dir in /proc/[0-9]*; do
    [[ $(readlink "$dir/exe" 2>/dev/null) == */wine* ]] || continue
    tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$1" && echo "${dir#/proc/}"
  done
  return 0
}

# wineserver -k ends the prefix's programs and services with the server (a
# server ended by a signal leaves services.exe and winedevice.exe behind);
# -w waits until it is gone. Says what is left after that.
end_wine() {
  [ -n "$bench_prefix_used" ] && [ -d "$bench_prefix" ] || return 0
  WINEPREFIX=$bench_prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$bench_prefix timeout 30 wineserver -w 2>/dev/null || true
  [ -z "${wineserver_pid:-}" ] || wait "$wineserver_pid" 2>/dev/null || true
  local left
  left=$(wine_processes "$bench_prefix")
  # Services whose server died by a signal stay behind on their own; they
  # are this benchmark's, on its own prefix, so they end by process id.
  if [ -n "$left" ]; then
    # shellcheck disable=SC2086
    kill $left 2>/dev/null || true
    sleep 2
    left=$(wine_processes "$bench_prefix")
    # shellcheck disable=SC2086
    [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
    left=$(wine_processes "$bench_prefix")
  fi
  [ -z "$left" ] || say "still running on $bench_prefix: $(ps -o pid=,args= -p "$(echo $left | tr ' ' ,)")"
}

install_if_missing() { # command package
  command -v "$1" >/dev/null 2>&1 && return
  say "installing $2"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" >/dev/null
}

build_bench_program() { # cmake target; sets bench_exe
  say "building the benchmark program"
  cmake --build "${build:?}" --target "$1" >/dev/null
  bench_exe=$build/bin/$1.exe
}

# A value of the library file tools/setup.sh wrote for the build in $build
# (VELTHARION_CA_DIR, VELTHARION_OPENSSL_DIR, ...); empty before set-up.
deps_value() { # name
  local deps
  deps=$(sed -n 's/^VELTHARION_DEPS_FILE:FILEPATH=//p' "${build:?}/CMakeCache.txt" 2>/dev/null)
  [ -n "$deps" ] && sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$deps" 2>/dev/null
}

# The cache's OpenSSL that the launcher links, with a trailing slash.
openssl_dir() {
  local dir
  dir=$(deps_value VELTHARION_OPENSSL_DIR)
  [ -n "$dir" ] && echo "$dir/"
}

# curl.exe from the same curl and OpenSSL sources the launcher links, built
# once and kept in the build folder; the run goes on without it when it fails.
build_curl_exe() { # sets curl_exe
  curl_exe=$build/bench/curl-win/curl.exe
  [ -x "$curl_exe" ] && return 0
  local src ssl work log=$build/bench/curl-win.log
  src=$(ls -d "$cache"/src/curl_*/ 2>/dev/null | head -n1)
  ssl=$(openssl_dir)
  [ -n "$src" ] && [ -n "$ssl" ] || return 1
  work=$build/bench/curl-win.work
  mkdir -p "$build/bench"
  rm -rf "$work" && cp -a "$src" "$work"
  say "building curl.exe for Windows (once; log in $log)"
  if ! (
    cd "$work"
    LIBS="-lws2_32 -lcrypt32 -lbcrypt -ladvapi32 -luser32" CPPFLAGS="-I${ssl}include" \
      LDFLAGS="-L${ssl}lib" CC=x86_64-w64-mingw32-gcc-posix \
      ./configure -q --host=x86_64-w64-mingw32 --with-openssl="$ssl" --disable-shared --enable-static \
      --without-nghttp2 --without-brotli --without-zstd --without-zlib --without-libpsl --without-libidn2 \
      --without-libssh2 --without-librtmp --disable-ldap --disable-ldaps --without-ca-bundle \
      --without-ca-path --disable-manual
    make -s -j"$(nproc)" -C lib
    # libtool's own spelling of -static: no MinGW DLL beside curl.exe.
    make -s -j"$(nproc)" -C src LDFLAGS="-L${ssl}lib -all-static"
  ) >"$log" 2>&1; then
    rm -rf "$work"
    return 1
  fi
  mkdir -p "$(dirname "$curl_exe")"
  cp "$work/src/curl.exe" "$curl_exe"
  rm -rf "$work"
}
# The 7-Zip console program from the same 7-Zip source as the engine, built
# once into the bench folder; it loads the build's 7z.dll copied beside it.
build_7z_console() { # bench folder; sets console_exe
  local console=$1/7zip-console src
  console_exe=$console/7z.exe
  if [ ! -f "$console_exe" ]; then
    src=$(ls -d "$cache"/src/7zip_* | head -n1)
    say "building the 7-Zip console program from $src (about 2 minutes)"
    rm -rf "$console.work" && cp -a "$src" "$console.work"
    make -s -j4 -C "$console.work/CPP/7zip/UI/Console" -f makefile.gcc IS_MINGW=1 SystemDrive=C: \
      MSYSTEM=MINGW64 CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
      RC=x86_64-w64-mingw32-windres DISABLE_RAR=1 >"$1/7zip-console.log" 2>&1
    mkdir -p "$console"
    cp "$console.work/CPP/7zip/UI/Console/_o/7z.exe" "$console_exe"
    rm -rf "$console.work"
  fi
  cp "${build:?}/bin/7z.dll" "$console/7z.dll"
}

# md5tool.exe (tools/bench/Md5Tool.c over the cache's OpenSSL), built once
# and kept in the build folder; the run goes on without it when it fails.
build_md5_exe() { # sets md5_exe
  md5_exe=${build:?}/bench/md5tool/md5tool.exe
  [ -x "$md5_exe" ] && [ "$md5_exe" -nt "$root/tools/bench/Md5Tool.c" ] && return 0
  local ssl
  ssl=$(openssl_dir)
  [ -n "$ssl" ] || return 1
  mkdir -p "$(dirname "$md5_exe")"
  say "building md5tool.exe for Windows (once)"
  x86_64-w64-mingw32-gcc-posix -O2 -static -I"${ssl}include" -o "$md5_exe" "$root/tools/bench/Md5Tool.c" \
    -L"${ssl}lib" -lcrypto -lws2_32 -lcrypt32 -lbcrypt -ladvapi32 -luser32 >"$build/bench/md5tool.log" 2>&1 ||
    { rm -f "$md5_exe"; return 1; }
}

# A scratch folder in /tmp, named after the script; it goes on exit, and the
# nginx serving it is stopped first.
make_workspace() { # mktemp name prefix; sets work
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  nginx_pid=
  at_exit remove_workspace
  # nginx's workers drop root; they must reach the files.
  chmod 755 "$work"
}

remove_workspace() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# nginx serving $work/www over HTTPS on 127.0.0.1, with every path it
# writes kept inside $work.
write_nginx_conf() { # port worker_connections [http directive...]
  local port=$1 connections=$2 extra='' directive
  shift 2
  for directive in "$@"; do extra+="  $directive;"$'\n'; done
  cat >"$work/nginx.conf" <<EOF
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections $connections; }
http {
  access_log off;
  sendfile on;
${extra}  client_body_temp_path $work/temp;
  proxy_temp_path $work/temp;
  fastcgi_temp_path $work/temp;
  uwsgi_temp_path $work/temp;
  scgi_temp_path $work/temp;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $ca/server.pem;
    ssl_certificate_key $ca/server.key;
    root $work/www;
  }
}
EOF
}

# nginx stays in the foreground as our child, so it is stopped by its own
# pid. Ready once the probe request (curl arguments) succeeds.
start_nginx() { # curl arguments of the probe; sets nginx_pid
  nginx -e "$work/error.log" -p "$work" -c "$work/nginx.conf" &
  nginx_pid=$!
  local ready=0
  for _ in $(seq 100); do
    if curl -sf --cacert "$ca/ca.pem" -o /dev/null "$@"; then ready=1; break; fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$ready" = 1 ] || { cat "$work/error.log" >&2; say "nginx did not start"; exit 1; }
}

# Writes $mib MiB of random bytes to $work/www/big.bin and has nginx serve
# them; sets port and url.
serve_big_file() {
  say "writing a $mib MiB file"
  head -c "$((mib * 1048576))" /dev/urandom >"$work/www/big.bin"
  chmod 644 "$work/www/big.bin"
  port=$(free_port)
  write_nginx_conf "$port" 64
  url=https://127.0.0.1:$port/big.bin
  start_nginx -r 0-0 "$url"
  say "nginx (pid $nginx_pid) serves $url"
}

# The prefix's persistent server, in a session of its own: an interrupt sent
# to the benchmark's process group (Ctrl-C) must not kill it before end_wine
# asks it to end its programs and services. Sets wineserver_pid.
start_wineserver() {
  setsid wineserver -f -p &
  wineserver_pid=$!
}

# Makes the benchmark's Wine prefix and starts its server before anything is
# timed; timed finds that server through BENCH_WINEPREFIX. The server stays
# for the whole run (ended on exit): one that ended between two Wine rows
# would take the first row's CPU with it.
warm_up_wine() {
  use_bench_prefix
  export BENCH_WINEPREFIX=$bench_prefix
  start_wineserver
  bash "$wine_run" "$bench_exe" >/dev/null 2>&1 || true
}

winpath() { echo "Z:${1//\//\\}"; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" -v d="${3:-3}" 'BEGIN { printf "%.*f", d, b - a }'; } # start end [decimals]

# Runs a command; prints "wall user sys maxrss_kib rc" of it and its children,
# then its stdout. Under Wine, the prefix's wineserver does part of the work
# (socket and file requests); its CPU over the run is added to user and sys.
# It is found by its working folder, which Wine names after the prefix's
# device and inode. Peak memory is the largest resident set among the
# command's processes (for Wine rows the program's process, Wine included).
# An empty BENCH_WINEPREFIX leaves the wineserver out, for native rows.
timed() {
  python3 - "$@" <<'PY'
import os, resource, subprocess, sys, time

def wineserver_cpu():
    prefix = os.environ.get("BENCH_WINEPREFIX")
    if not prefix:
        return 0.0, 0.0
    st = os.stat(prefix)
    want = f"server-{st.st_dev:x}-{st.st_ino:x}"
    tick = os.sysconf("SC_CLK_TCK")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/cwd")) != want:
                continue
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if "wineserver" in open(f"/proc/{pid}/comm").read():
                return int(fields[11]) / tick, int(fields[12]) / tick
        except OSError:
            continue
    return 0.0, 0.0

before = resource.getrusage(resource.RUSAGE_CHILDREN)
server_before = wineserver_cpu()
start = time.monotonic()
run = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
wall = time.monotonic() - start
server_after = wineserver_cpu()
after = resource.getrusage(resource.RUSAGE_CHILDREN)
user = after.ru_utime - before.ru_utime + server_after[0] - server_before[0]
system = after.ru_stime - before.ru_stime + server_after[1] - server_before[1]
print(f"{wall:.3f} {user:.2f} {system:.2f} {after.ru_maxrss} {run.returncode}")
print(run.stdout.strip())
PY
}
