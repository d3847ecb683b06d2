#!/usr/bin/env bash
# Builds the ZIP fixtures the reader tests use, with the real zip tool, into
# the folder given as the only argument. Times are fixed and in UTC so the
# DOS dates inside are the same on every machine.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
export TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stamp() { touch -d "2001-02-03 04:05:06" "$@"; }

# basic.zip: archive comment, entry comments, a folder entry, FILE_ID.DIZ.
mkdir -p "$work/basic/docs"
printf '\r\n  \r\n\r\nFirst line\r\n\r\nSecond line\r\n' > "$work/basic/FILE_ID.DIZ"
printf 'hello world\n' > "$work/basic/readme.txt"
printf 'alpha\n' > "$work/basic/docs/a.txt"
printf 'nested diz\n' > "$work/basic/docs/FILE_ID.DIZ"
stamp "$work/basic/FILE_ID.DIZ" "$work/basic/readme.txt" "$work/basic/docs/a.txt" \
  "$work/basic/docs/FILE_ID.DIZ" "$work/basic/docs"
printf 'diz note\nreadme note\n\nfile a note\n\n' |
  (cd "$work/basic" && zip -q -X -9 -c "$out/basic.zip" FILE_ID.DIZ readme.txt docs/ docs/a.txt \
     docs/FILE_ID.DIZ >/dev/null)
printf 'The archive comment\n' | zip -q -z basic.zip

# stored.zip: FILE_ID.DIZ kept as it is.
(cd "$work/basic" && zip -q -X -0 "$out/stored.zip" FILE_ID.DIZ readme.txt)

# encrypted.zip: FILE_ID.DIZ under a password the reader is never given.
(cd "$work/basic" && zip -q -X -P secret "$out/encrypted.zip" FILE_ID.DIZ)

# Self-extracting programs: a stub in front of the archive, once with the
# offsets left as they were and once adjusted by zip -A. The big stub puts
# every local header beyond byte 14,000, the small one before it.
head -c 15000 /dev/zero | tr '\0' 'M' > "$work/bigstub"
head -c 1000 /dev/zero | tr '\0' 'M' > "$work/smallstub"
cat "$work/bigstub" basic.zip > sfx_unadjusted.exe
cat "$work/smallstub" basic.zip > sfx_small_unadjusted.exe
cat "$work/bigstub" basic.zip > sfx_adjusted.exe
zip -q -A sfx_adjusted.exe
cp "$work/bigstub" plain.exe

# split: an archive split into 64 KiB parts whose central directory starts
# on an earlier part than the last one, and a copy of the parts named as
# the reader asks for them (.001, .002, ... and the last part again under
# its number).
mkdir -p "$work/split"
head -c 70000 /dev/urandom > "$work/split/FILE_ID.DIZ.bin"
printf 'Split description\r\n' > "$work/split/FILE_ID.DIZ"
for i in $(seq 1 900); do printf '%s' "$i" > "$work/split/entry_with_a_fairly_long_name_number_$i.txt"; done
stamp "$work/split"/*
(cd "$work/split" && zip -q -X -0 -s 64k "$out/split.zip" FILE_ID.DIZ FILE_ID.DIZ.bin entry_*)
mkdir -p renamed
n=1
for part in split.z[0-9][0-9]; do
  cp "$part" "renamed/split.$(printf '%03d' "$n")"
  n=$((n + 1))
done
cp split.zip "renamed/split.$(printf '%03d' "$n")"
cp split.zip renamed/split.zip
