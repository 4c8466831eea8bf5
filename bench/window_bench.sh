#!/usr/bin/env bash
# Readback's window on a virtual X server, one process per log size:
#   bench/window_bench.sh BUILD_DIR [SIZE_MB ...]     (default sizes: 100 1024)
# Each run generates its log into the temporary folder once and reuses it after.
set -euo pipefail
build=${1:?usage: window_bench.sh BUILD_DIR [SIZE_MB ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1024)
for mb in "${sizes[@]}"; do
  echo "== ${mb} MiB log"
  QUVIX_BENCH_LOG_MB=$mb QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_readback_window" \
    --benchmark_counters_tabular=true
done
