#!/usr/bin/env bash
# Installs what the build needs on Debian 12 and cross-builds the libraries
# for both Windows architectures into a cache outside the clone.
#
#   tools/setup.sh [OUT_DIR]
#
# OUT_DIR (default build/) receives deps-<arch>.cmake, which names the cached
# libraries for CMake. Every step is skipped when its result is already in the
# cache, so a second run only checks. VELTHARION_CACHE moves the cache.
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
out_dir=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
cache=${VELTHARION_CACHE:-/var/cache/veltharion}
jobs=$(nproc)

# Bump when a recipe below changes, so old cache entries are not reused.
recipe=4

source "$here/steps.sh"

step=""
say() { printf '[setup] %s\n' "$*" >&2; }
begin() {
  step=$1
  say "$step"
  run_step "setup: $step"
}
trap 'rc=$?; [ $rc -ne 0 ] && printf "[setup] FAILED in step: %s (exit %d)\n" "$step" "$rc" >&2' EXIT

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "[setup] must run as root to install packages (step: $step)" >&2
    exit 1
  fi
}

# apt-get that waits while another apt or dpkg holds its locks: people and
# other set-ups install packages on the same machine.
apt_get() {
  local attempt err
  err=$(mktemp)
  for attempt in $(seq 120); do
    if apt-get -o DPkg::Lock::Timeout=30 "$@" 2>"$err"; then
      rm -f "$err"
      return 0
    fi
    if ! grep -q 'Could not get lock\|Unable to lock' "$err"; then
      cat "$err" >&2
      rm -f "$err"
      return 1
    fi
    [ "$attempt" = 1 ] && say "waiting for another apt-get to finish"
    sleep 5
  done
  cat "$err" >&2
  rm -f "$err"
  return 1
}

packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  libz-mingw-w64-dev nlohmann-json3-dev libstb-dev
  wine wine64 xvfb xauth fonts-wqy-microhei
  python3 python3-pil openssl 7zip zip
  cmake ninja-build make gcc tcl dpkg-dev xz-utils patch file locales ccache
)

begin "checking Debian packages"
missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  begin "installing Debian packages: ${missing[*]}"
  need_root
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq "${missing[@]}"
fi

# Wine takes the ANSI code page (936) and the console charset from this locale.
begin "checking the zh_CN.UTF-8 locale"
if ! locale -a 2>/dev/null | grep -qx 'zh_CN.utf8'; then
  need_root
  sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi

# One set-up at a time on a cache: a second one waits here instead of
# deleting the first one's work folders.
mkdir -p "$cache"
exec 8>"$cache/.lock"
if ! flock -n 8; then
  begin "waiting for another set-up to finish with $cache"
  flock 8
fi

begin "enabling Debian source packages"
src_list=/etc/apt/sources.list.d/veltharion-src.sources
if [ ! -f "$src_list" ]; then
  need_root
  if [ ! -f /etc/apt/sources.list.d/debian.sources ]; then
    echo "[setup] no /etc/apt/sources.list.d/debian.sources to derive deb-src entries from" >&2
    exit 1
  fi
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$src_list"
fi
if ! apt-cache showsrc openssl 2>/dev/null | grep -q '^Version:'; then
  need_root
  apt_get update -qq
fi

# Source versions apt offers, highest first.
src_versions() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2}' | sort -u -r -V
}

# Versions the archive answered "404 Not Found" for, with the time: mirrors
# sometimes index a version whose files are gone. Such a version is skipped
# for a day, then asked for again; any other failure is not noted at all.
gone="$cache/src/gone"
gone_for=86400

recently_gone() {
  [ -f "$gone" ] && awk -v n="$1" -v v="$2" -v since=$(($(date +%s) - gone_for)) \
    '$1 == n && $2 == v && $3 >= since { found = 1 } END { exit !found }' "$gone"
}

# Downloads and unpacks one source package version into dir. A hiccup (no
# connection, a time-out, a server error) is tried again twice.
download_source() {
  local name=$1 version=$2 dir=$3 attempt error
  begin "downloading source package $name $version"
  for attempt in 1 2 3; do
    rm -rf "$dir" "$dir.dl"
    mkdir -p "$dir.dl"
    if (cd "$dir.dl" && apt-get source -qq -o APT::Sandbox::User=root --download-only "$name=$version" >/dev/null 2>"$dir.dl/err"); then
      (cd "$dir.dl" && dpkg-source -q -x ./*.dsc tree >/dev/null 2>"$dir.dl/err") ||
        { cat "$dir.dl/err" >&2; exit 1; }
      mv "$dir.dl/tree" "$dir"
      rm -rf "$dir.dl"
      touch "$dir/.done"
      return 0
    fi
    error=$(grep -m1 '^E:' "$dir.dl/err" || true)
    rm -rf "$dir.dl"
    say "source package $name $version cannot be downloaded (attempt $attempt): $error"
    if [[ $error == *" 404 "* ]]; then
      echo "$name $version $(date +%s)" >>"$gone"
      return 1
    fi
    [ $attempt -lt 3 ] && sleep $((attempt * 5))
  done
  return 1
}

# Unpacked, patched source of a package in the cache, at the highest version
# that is cached or can be downloaded. Sets src_dir and src_ver.
fetch_source() {
  local name=$1 version dir
  mkdir -p "$cache/src"
  for version in $(src_versions "$name"); do
    dir="$cache/src/${name}_${version}"
    if [ ! -f "$dir/.done" ]; then
      recently_gone "$name" "$version" && continue
      download_source "$name" "$version" "$dir" || continue
    fi
    src_dir=$dir
    src_ver=$version
    return 0
  done
  echo "[setup] no version of source package $name could be had" >&2
  exit 1
}

begin "fetching source packages"
fetch_source openssl; s_openssl=$src_dir; v_openssl=$src_ver
fetch_source curl; s_curl=$src_dir; v_curl=$src_ver
fetch_source libjsoncpp; s_jsoncpp=$src_dir; v_jsoncpp=$src_ver
fetch_source sqlite3; s_sqlite=$src_dir; v_sqlite=$src_ver
fetch_source googletest; s_gtest=$src_dir; v_gtest=$src_ver
fetch_source 7zip; s_7zip=$src_dir; v_7zip=$src_ver

begin "making the SQLite amalgamation"
amalg="$cache/src/sqlite3-amalgamation_${v_sqlite}-r$recipe"
if [ ! -f "$amalg/.done" ]; then
  rm -rf "$amalg" "$amalg.work"
  cp -a "$s_sqlite" "$amalg.work"
  (cd "$amalg.work" && ./configure -q >/dev/null && make -s -j"$jobs" sqlite3.c >/dev/null)
  mkdir -p "$amalg"
  cp "$amalg.work/sqlite3.c" "$amalg.work/sqlite3.h" "$amalg.work/sqlite3ext.h" "$amalg/"
  rm -rf "$amalg.work"
  touch "$amalg/.done"
fi

begin "making the local certificate authority"
ca="$cache/ca-r$recipe"
if [ ! -f "$ca/.done" ]; then
  rm -rf "$ca"
  mkdir -p "$ca"
  (
    cd "$ca"
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 \
      -keyout ca.key -out ca.pem -subj "/CN=Veltharion stand-in CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
      -subj "/CN=127.0.0.1" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -days 3650 -sha256 -extfile server.ext -out server.pem 2>/dev/null
    rm -f server.csr server.ext ca.srl
  )
  touch "$ca/.done"
fi
# A server certificate from a CA that nothing trusts, for tests that expect
# the launcher to refuse it. Its CA key is not kept.
if [ ! -f "$ca/unknown-ca/.done" ]; then
  rm -rf "$ca/unknown-ca"
  mkdir -p "$ca/unknown-ca"
  (
    cd "$ca/unknown-ca"
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 \
      -keyout ca.key -out ca.pem -subj "/CN=Veltharion unknown CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
      -subj "/CN=127.0.0.1" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -days 3650 -sha256 -extfile server.ext -out server.pem 2>/dev/null
    rm -f ca.key server.csr server.ext ca.srl
  )
  touch "$ca/unknown-ca/.done"
fi

toolchain_of() { echo "$root/cmake/toolchain-$1-w64-mingw32.cmake"; }

# What of OpenSSL the launcher and libcurl never call is left out: about a
# fifth of its compile time.
openssl_unused=(
  no-aria no-bf no-blake2 no-camellia no-cast no-cmp no-cms no-comp no-ct no-des no-dgram no-dsa
  no-dso no-dtls no-ec2m no-engine no-gost no-idea no-legacy no-md4 no-mdc2 no-ocb no-ocsp no-rc2
  no-rc4 no-rc5 no-rmd160 no-scrypt no-seed no-siphash no-siv no-sm2 no-sm3 no-sm4 no-srp no-srtp
  no-ssl3 no-ts no-whirlpool
)

build_openssl() {
  local arch=$1 prefix=$2 target=mingw64 asm=""
  # The 32-bit assembler rejects OpenSSL's x86 PIC relocations in COFF.
  if [ "$arch" = i686 ]; then target=mingw asm=no-asm; fi
  local work="$prefix.work"
  rm -rf "$work" && cp -a "$s_openssl" "$work"
  (
    cd "$work"
    CC=gcc-posix ./Configure "$target" --cross-compile-prefix="$arch-w64-mingw32-" \
      no-shared no-tests no-module $asm "${openssl_unused[@]}" --prefix="$prefix" --libdir=lib
    make -s -j"$jobs" build_libs
    make -s install_dev
  )
  rm -rf "$work"
}

# libcurl's own makefile for MinGW, with its Windows configuration header:
# its configure script ran for four minutes per architecture, longer than
# the compile. Only HTTP and HTTPS are built.
build_curl() {
  local arch=$1 prefix=$2 ssl=$3
  local work="$prefix.work"
  rm -rf "$work" && cp -a "$s_curl" "$work"
  local protocol disabled=""
  for protocol in LDAP LDAPS DICT GOPHER IMAP POP3 SMTP TELNET TFTP RTSP MQTT SMB FTP FILE; do
    disabled+=" -DCURL_DISABLE_$protocol"
  done
  (
    cd "$work/lib"
    mkdir -p "$arch-w64-mingw32"
    CFLAGS=-O2 CPPFLAGS="-DCURL_STATICLIB$disabled" make -s -j"$jobs" -f Makefile.mk libcurl.a \
      CC="$arch-w64-mingw32-gcc-posix" AR="$arch-w64-mingw32-ar" TRIPLET="$arch-w64-mingw32" \
      CFG=-ssl-ipv6 OPENSSL_PATH="$ssl"
    mkdir -p "$prefix/lib" "$prefix/include/curl"
    cp libcurl.a "$prefix/lib/"
    cp ../include/curl/*.h "$prefix/include/curl/"
  )
  rm -rf "$work"
}

build_cmake_project() {
  local arch=$1 prefix=$2 src=$3
  shift 3
  local work="$prefix.work"
  rm -rf "$work"
  cmake -S "$src" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$arch")" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$work" -j"$jobs"
  cmake --install "$work"
  rm -rf "$work"
}

build_jsoncpp() {
  build_cmake_project "$1" "$2" "$s_jsoncpp" -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF
}

build_gtest() {
  build_cmake_project "$1" "$2" "$s_gtest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON
}

build_sqlite() {
  local arch=$1 prefix=$2
  mkdir -p "$prefix/include" "$prefix/lib"
  "$arch-w64-mingw32-gcc-posix" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$amalg/sqlite3.c" -o "$prefix/sqlite3.o"
  "$arch-w64-mingw32-ar" rcs "$prefix/lib/libsqlite3.a" "$prefix/sqlite3.o"
  rm -f "$prefix/sqlite3.o"
  cp "$amalg/sqlite3.h" "$amalg/sqlite3ext.h" "$prefix/include/"
}

# The engine with the 7z format alone (tools/setup/7z-format-only.mak): the
# full one builds every format and took two and a half times as long.
build_7zip() {
  local arch=$1 prefix=$2
  local work="$prefix.work"
  rm -rf "$work" && cp -a "$s_7zip" "$work"
  local msys=MINGW64
  [ "$arch" = i686 ] && msys=MINGW32
  local bundle="$work/CPP/7zip/Bundles/Format7z"
  cp "$here/setup/7z-format-only.mak" "$bundle/makefile.gcc"
  (
    cd "$bundle"
    make -s -j"$jobs" -f makefile.gcc IS_MINGW=1 SystemDrive=C: MSYSTEM=$msys \
      CC="$arch-w64-mingw32-gcc-posix" CXX="$arch-w64-mingw32-g++-posix" RC="$arch-w64-mingw32-windres"
  )
  mkdir -p "$prefix/bin"
  cp "$bundle/_o/7z.dll" "$prefix/bin/7z.dll"
  rm -rf "$work"
}

# The cross compiler and C runtime of an architecture, as part of every cache
# key: a library built by another compiler is not reused.
compiler_key() {
  local pkg=${1//_/-}
  echo "gcc$(dpkg-query -W -f='${Version}' "gcc-mingw-w64-$pkg-posix")+crt$(dpkg-query -W -f='${Version}' "mingw-w64-$pkg-dev")"
}

# Builds one library for one architecture unless the cache already holds it.
cached() {
  local arch=$1 name=$2 key=$3
  local prefix="$cache/$arch/$name-$key-$(compiler_key "$arch")-r$recipe"
  if [ ! -f "$prefix/.done" ]; then
    begin "building $name $key for $arch"
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    local log="$cache/$arch/$name.log"
    # errexit is off inside an if, so the build runs on its own with it on.
    set +e
    (
      set -e
      "build_$name" "$arch" "$prefix" "${@:4}"
    ) >"$log" 2>&1
    local rc=$?
    set -e
    if [ $rc -ne 0 ]; then
      tail -n 40 "$log" >&2
      echo "[setup] build of $name for $arch failed; whole output in $log" >&2
      exit 1
    fi
    touch "$prefix/.done"
  fi
  built=$prefix
}

headers="$cache/headers"
mkdir -p "$headers"
ln -sfn /usr/include/nlohmann "$headers/nlohmann"
ln -sfn /usr/include/stb "$headers/stb"

# The libraries of one architecture, then the file that names them for CMake.
libraries_for() {
  local arch=$1
  begin "checking libraries for $arch"
  local openssl_key="$v_openssl-slim"
  cached "$arch" openssl "$openssl_key"; p_openssl=$built
  cached "$arch" curl "$v_curl-mk+openssl$openssl_key" "$p_openssl"; p_curl=$built
  cached "$arch" jsoncpp "$v_jsoncpp"; p_jsoncpp=$built
  cached "$arch" sqlite "$v_sqlite"; p_sqlite=$built
  # Tests run only in the x86_64 build.
  p_gtest=""
  if [ "$arch" = x86_64 ]; then
    cached "$arch" gtest "$v_gtest"; p_gtest=$built
  fi
  cached "$arch" 7zip "$v_7zip-7z-only"; p_7zip=$built
  if [ ! -f "$p_jsoncpp/lib/libjsoncpp.a" ]; then
    echo "[setup] jsoncpp for $arch has no libjsoncpp.a in $p_jsoncpp" >&2
    exit 1
  fi

  cat >"$out_dir/deps-$arch.cmake.new" <<EOF
# Written by tools/setup.sh: the cross-built libraries for $arch.
set(VELTHARION_OPENSSL_DIR "$p_openssl")
set(VELTHARION_CURL_DIR "$p_curl")
set(VELTHARION_JSONCPP_DIR "$p_jsoncpp")
set(VELTHARION_SQLITE_DIR "$p_sqlite")
set(VELTHARION_GTEST_DIR "$p_gtest")
set(VELTHARION_7Z_DLL "$p_7zip/bin/7z.dll")
set(VELTHARION_HEADERS_DIR "$headers")
set(VELTHARION_CA_DIR "$ca")
EOF
  mv "$out_dir/deps-$arch.cmake.new" "$out_dir/deps-$arch.cmake"
}

# Both architectures at once: configure scripts run on one core, so two
# builds side by side keep the machine busy.
begin "building libraries for both architectures"
libraries_for x86_64 &
x86_64_job=$!
libraries_for i686 &
i686_job=$!
failed=""
wait $x86_64_job || failed="$failed x86_64"
wait $i686_job || failed="$failed i686"
if [ -n "$failed" ]; then
  step="building libraries for:$failed"
  exit 1
fi

step=""
say "ready; cache in $cache"
