#!/usr/bin/env bash
# Readback's window on a virtual X server, one process per log:
#   bench/window_bench.sh BUILD_DIR [LOG ...]
# A LOG is a size in MiB of a generated realistic log (default: 100 1024; 10240 needs
# 10 GiB free in the temporary folder), or
#   line50    one line of 50 MiB with a code every few words (6 million runs)
#   line2048  one line of 2 GiB without a line break
# Logs are written into the temporary folder once and reused after. QUVIX_BENCH_FILTER,
# when set, runs only the benchmarks it matches (a Google Benchmark filter).
set -euo pipefail
build=${1:?usage: window_bench.sh BUILD_DIR [LOG ...]}
shift
logs=("$@")
[ ${#logs[@]} -gt 0 ] || logs=(100 1024)
tmp=${TMPDIR:-/tmp}

# One line of the given size, the piece repeated.
write_line() { # file MiB piece
  [ -s "$1" ] && [ "$(stat -c %s "$1")" -ge $(($2 << 20)) ] && return
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, mib, piece = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode('latin-1').decode('unicode_escape').encode('latin-1')
chunk = piece * ((1 << 20) // len(piece) + 1)
with open(path + '.part', 'wb') as out:
    left = mib << 20
    while left > 0:
        out.write(chunk[:min(left, 1 << 20)])
        left -= 1 << 20
import os
os.replace(path + '.part', path)
PY
}

for log in "${logs[@]}"; do
  env=(QUVIX_BENCH_LOG_MB="$log")
  case $log in
    line50)
      write_line "$tmp/quvix-bench-line50.log" 50 'some words \x034,2here\x03 and \x02there\x02 '
      env=(QUVIX_BENCH_LOG="$tmp/quvix-bench-line50.log") ;;
    line2048)
      write_line "$tmp/quvix-bench-line2048.log" 2048 'words of a line that never ends, '
      env=(QUVIX_BENCH_LOG="$tmp/quvix-bench-line2048.log") ;;
  esac
  echo "== $log"
  env "${env[@]}" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_readback_window" \
    --benchmark_counters_tabular=true ${QUVIX_BENCH_FILTER:+--benchmark_filter="$QUVIX_BENCH_FILTER"}
done
