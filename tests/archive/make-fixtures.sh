#!/usr/bin/env bash
# Builds the archives the archive tests extract, with Debian's 7zz, into the
# folder given (beside the test executable): the source tree they were made
# from, solid and non-solid archives of it, and archives crafted with item
# names that lead outside the output folder.
set -euo pipefail
out=$1
export LC_ALL=C.UTF-8 TZ=UTC
rm -rf "$out.tmp" && mkdir -p "$out.tmp" && cd "$out.tmp"

pack() { 7zz a -bso0 -bsp0 -bse2 "$@"; }

mkdir -p tree/empty-folder tree/sub/deeper "tree/中文目录"
printf 'Veltharion archive fixture\r\n' >tree/readme.txt
: >tree/empty.txt
# 6 MiB of repeatable noise: more than one 4 MiB write, and slow enough to
# decode that the engine reports progress several times.
python3 -c 'import random,sys; r=random.Random(10); sys.stdout.buffer.write(r.randbytes(6 << 20))' >tree/large.bin
printf 'deep note\n' >tree/sub/deeper/note.txt
printf '说明文字\n' >"tree/中文目录/说明.txt"
printf 'read only\n' >tree/readonly.txt
touch -d '2021-03-04 05:06:07.1234567' tree/readme.txt tree/empty.txt tree/readonly.txt
touch -d '2019-12-31 23:59:59.5' tree/large.bin tree/sub/deeper/note.txt "tree/中文目录/说明.txt"
chmod 444 tree/readonly.txt
(cd tree && pack ../solid.7z -ms=on -mx=5 -- *)
(cd tree && pack ../nonsolid.7z -ms=off -mx=5 -- *)

# Stored: the engine writes while it reads, so progress reports come while a
# file is being written.
(cd tree && pack ../stored-large.7z -mx=0 -- large.bin readme.txt)

# Nothing to decode: the engine's total is 0.
mkdir -p empty-tree/nothing
: >empty-tree/zero.txt
(cd empty-tree && pack ../empty-only.7z -- *)

# One stored file, so a byte flipped at a known offset damages its data.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 256)' >data.bin
pack stored.7z -mx=0 -- data.bin

# An item stored without a name.
printf 'nameless\n' | pack noname.7z -si

# Encrypted: the library never has a password. With the names encrypted the
# archive cannot be opened; with only the data encrypted its file cannot be
# written.
printf 'secret\n' >secret.txt
pack encrypted-headers.7z -pveltharion -mhe=on -- secret.txt
pack encrypted-data.7z -pveltharion -mhe=off -- secret.txt

# Each crafted archive holds a harmless file, then the bad name. Names use
# "/": a "\\" in a name stored on Linux is not a separator on Windows.
printf 'inside\n' >inside.txt
n=0
while IFS= read -r name; do
  n=$((n + 1))
  pack "unsafe-$n.7z" -- inside.txt
  printf 'escaped\n' | pack "unsafe-$n.7z" "-si$name"
done <<'NAMES'
../escape.txt
sub/../../escape.txt
./../escape.txt
/abs-escape.txt
C:/abs-escape.txt
//server/share/unc-escape.txt
inside.txt:hidden
CON
nul.txt
. ./escape.txt
NAMES

printf 'not an archive\n' >not-an-archive.7z

rm -rf "$out" && mv "$out.tmp" "$out"
