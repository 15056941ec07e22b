#!/usr/bin/env bash
# Builds the game packages the window tests extract, with Debian's 7zz, into
# the folder given (beside the test executables): two small packages that
# fill different files, and a large one of zeros, small on disk but slow
# enough to extract that a test can close the window while it runs.
set -euo pipefail
out=$1
export LC_ALL=C.UTF-8 TZ=UTC
rm -rf "$out.tmp" && mkdir -p "$out.tmp" && cd "$out.tmp"

pack() { 7zz a -bso0 -bsp0 -bse2 "$@"; }

mkdir -p first second/sub large
printf 'first package\r\n' >first/first.txt
printf 'second package\r\n' >second/sub/second.txt
head -c $((1 << 30)) /dev/zero >large/large.bin
touch -d '2024-01-02 03:04:05' first/first.txt second/sub/second.txt large/large.bin
(cd first && pack ../first.7z -mx=5 -- *)
(cd second && pack ../second.7z -mx=5 -- *)
(cd large && pack ../large.7z -mx=1 -- *)
rm -rf first second large

rm -rf "$out" && mv "$out.tmp" "$out"
