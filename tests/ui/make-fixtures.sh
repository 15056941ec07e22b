#!/usr/bin/env bash
# Builds the zip archives the UI tests read, with Debian's zip, into the
# folder given (beside the test executable): tests run under Wine and cannot
# start Linux programs.
set -euo pipefail
out=$1
export LC_ALL=C.UTF-8 TZ=UTC
rm -rf "$out.tmp" && mkdir -p "$out.tmp" && cd "$out.tmp"

mkdir -p src/XML src/data
cd src
printf '<?xml version="1.0" encoding="utf-8"?>\n<Window size="100,50"><Label name="title" text="hello"/></Window>\n' >XML/Style.xml
printf '<Res><Layout id="main" path="XML/Style.xml"/></Res>\n' >res.xml
# 20,000 bytes: more than the 16 KiB pieces the reader works in.
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 256) & 0xFF for i in range(20000)))' >data/big.bin
cp data/big.bin data/stored.bin
: >data/empty.txt
touch -d '2021-03-04 05:06:09' XML/Style.xml res.xml data/*
# A 2,000-byte archive comment: the end record is searched further back.
python3 -c 'print("c" * 1999)' >../comment.txt
zip -q -9 ../skin.zip XML/Style.xml res.xml data/big.bin data/empty.txt
zip -q -0 ../skin.zip data/stored.bin
zip -q -z ../skin.zip <../comment.txt

# Traditional PKWARE encryption, deflated and stored.
zip -q -X -P veltharion ../secret.zip XML/Style.xml
zip -q -X -0 -P veltharion ../secret.zip data/stored.bin
# Read from a pipe, zip writes a data descriptor: the check byte then comes
# from the entry's time. -fz- keeps zip from adding Zip64 records, which the
# reader does not know.
printf 'streamed entry\n' | zip -q -X -fz- -P veltharion ../streamed.zip -
cd ..

# Bytes in front of the archive, as in a self-extracting file.
head -c 777 /dev/zero | tr '\0' 'S' >prefixed.zip
cat skin.zip >>prefixed.zip

rm -rf src comment.txt
cd .. && rm -rf "$out" && mv "$out.tmp" "$out"
