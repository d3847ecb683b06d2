#!/usr/bin/env bash
# Builds the archive fixtures that real tools can make, into the folder
# given as the only argument. Every file gets the same fixed time stamp,
# 3 February 2001 04:05:06, written in UTC.
set -euo pipefail
out=$(realpath "$1")
export TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

stamp() { touch -d "2001-02-03 04:05:06" "$@"; }

mkdir -p docs setup
printf 'hello\n' > readme.txt
printf 'world\n' > docs/notes
head -c 100 /dev/zero | tr '\0' 'x' > NOEXT
printf 'data\n' > setup/data.bin
stamp readme.txt docs/notes NOEXT setup/data.bin

# ARC, and PAK as the same bytes under another name.
arc a "$out/plain.arc" readme.txt NOEXT > /dev/null 2>&1
cp "$out/plain.arc" "$out/plain.pak"

# ARJ with an archive comment and a comment per member.
printf 'archive comment\n' > main.cmt
printf 'first file\n' > first.cmt
printf 'second\tfile\n' > second.cmt
arj a "$out/comments.arj" -y readme.txt docs/notes > /dev/null
arj c "$out/comments.arj" -y -z"$work/main.cmt" > /dev/null
arj c "$out/comments.arj" readme.txt -y -jz"$work/first.cmt" > /dev/null
arj c "$out/comments.arj" docs/notes -y -jz"$work/second.cmt" > /dev/null

# A multi-volume ARJ: incompressible data split over volumes.
head -c 60000 /dev/urandom > big.bin
stamp big.bin
arj a "$out/volumes.arj" -y -m0 -v20K big.bin > /dev/null

# A cabinet with a folder in a member's name.
gcab -c "$out/setup.cab" setup/data.bin readme.txt

# LZH with level-1 headers (the folder goes to an extended header).
lha a1q "$out/level1.lzh" readme.txt setup/data.bin > /dev/null 2>&1
