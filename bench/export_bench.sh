#!/usr/bin/env bash
# Readback --export as a user runs it, timed by /usr/bin/time:
#   bench/export_bench.sh BUILD_DIR [SIZE_MB]      (default 1024)
# The speed of text and HTML export of a generated log of SIZE_MB MiB (written by
# window_bench.sh's generator into the temporary folder; run that first), then the
# peak memory on bad input: one line of 2 GiB without a break, and an endless device
# read into `head`.
set -euo pipefail
build=${1:?usage: export_bench.sh BUILD_DIR [SIZE_MB]}
mb=${2:-1024}
tmp=${TMPDIR:-/tmp}
readback=$build/readback/Readback
log=$tmp/quvix-bench-$((mb << 20)).log
line=$tmp/quvix-bench-line2048.log
[ -s "$log" ] || { echo "no $log: run bench/window_bench.sh $build $mb first" >&2; exit 1; }

measure() { # label command...
  local out
  out=$( { /usr/bin/time -f '%e %U %S %M' "${@:2}" > /dev/null; } 2>&1 | tail -1)
  read -r wall user sys peak <<< "$out"
  echo "$1: ${wall} s wall, ${user} s user + ${sys} s sys, peak $((peak / 1024)) MiB"
}

size=$(stat -c %s "$log")
for format in text html; do
  for run in 1 2 3; do
    out=$( { /usr/bin/time -f '%e %U %S %M' "$readback" --export=$format "$log" > /dev/null; } 2>&1 | tail -1)
    read -r wall user sys peak <<< "$out"
    echo "$format export of $((size >> 20)) MiB, run $run: ${wall} s wall ($(python3 -c "print(round($size / $wall / 1e6))") MB/s), ${user} s user + ${sys} s sys, peak $((peak / 1024)) MiB"
  done
done
if [ -s "$line" ]; then
  measure "text export of one 2 GiB line" "$readback" --export=text "$line"
  measure "html export of one 2 GiB line" "$readback" --export=html "$line"
fi
out=$( { /usr/bin/time -f '%e %U %S %M' sh -c "'$readback' --export=text /dev/zero | head -c 200000000 > /dev/null"; } 2>&1 | tail -1)
read -r wall user sys peak <<< "$out"
echo "text export of /dev/zero into head -c 200 MB: ${wall} s wall, ended; peak $((peak / 1024)) MiB"
