#!/usr/bin/env bash
# The Windows Readback under Wine beside the Linux one, in the same run, as users start
# them, on one virtual X server:
#   bench/wine_bench.sh LINUX_BENCH_BUILD [WINDOWS_DIST] [WINDOW_MB] [EXPORT_MB] [RUNS]
# LINUX_BENCH_BUILD is a build with -DQUVIX_BUILD_BENCH=ON (its generator writes the
# logs into the temporary folder, as window_bench.sh does); WINDOWS_DIST is the dist
# folder of scripts/build-windows.sh (default build-windows/dist). Defaults: a 100 MiB
# log in the window, a 1 GiB log exported as text, 3 runs each; first the cost of only
# starting and ending each program (--version).
#
# The window: `Readback LOG --screenshot=FILE` (the program's own way to start, show a
# log, settle and quit) prints when the log was read, counted from the program's start;
# /usr/bin/time gives the process's CPU and peak memory. Under Wine the program runs in
# the wine64 process; wineserver, a process of its own, is started first and its CPU
# during the run is given apart. The export: `Readback --export=text LOG > /dev/null`.
set -euo pipefail
# Read whole before anything runs: a Wine process moves the offset of the script's file,
# which it inherits, and the shell would read on from elsewhere.
{
build=${1:?usage: wine_bench.sh LINUX_BENCH_BUILD [WINDOWS_DIST] [WINDOW_MB] [EXPORT_MB] [RUNS]}
dist=${2:-build-windows/dist}
window_mb=${3:-100}
export_mb=${4:-1024}
runs=${5:-3}
tmp=${TMPDIR:-/tmp}
linux=$(realpath "$build/readback/Readback")
windows=$(realpath "$dist/Add-ons/Readback.exe")
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
work=$tmp/quvix-wine-bench
# The programs find their own plugins and DLLs, as a user's do.
unset QT_QPA_PLATFORM QT_PLUGIN_PATH WINEPATH
mkdir -p "$work"

# The logs, generated once by the Linux benchmark's generator (no benchmark run).
for mb in "$window_mb" "$export_mb"; do
  [ -s "$tmp/quvix-bench-$((mb << 20)).log" ] ||
    QUVIX_BENCH_LOG_MB=$mb QT_QPA_PLATFORM=offscreen \
      "$build/bench/bench_readback_window" --benchmark_filter='^$' >/dev/null 2>&1 || true
  [ -s "$tmp/quvix-bench-$((mb << 20)).log" ] || { echo "cannot write a log of $mb MiB" >&2; exit 1; }
done
window_log=$tmp/quvix-bench-$((window_mb << 20)).log
export_log=$tmp/quvix-bench-$((export_mb << 20)).log
win() { printf 'Z:%s' "$1" | tr / '\\'; }

# The client for both: on Linux a Wine-style prefix's registry file, under Wine the
# registry itself (the 32-bit view, as the client writes it).
linux_prefix=$work/linux-prefix
mkdir -p "$linux_prefix/dosdevices" "$linux_prefix/drive_c/Quvix/Logs"
ln -sfn ../drive_c "$linux_prefix/dosdevices/c:"
printf 'WINE REGISTRY Version 2\n\n[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n@="C:\\\\Quvix\\\\quvix.exe"\n' \
  > "$linux_prefix/system.reg"
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
if [ ! -f "$WINEPREFIX/.ready" ]; then
  "$wine" wineboot -i >/dev/null 2>&1 || true
  "$wineserver" -w
  mkdir -p "$WINEPREFIX/drive_c/Quvix/Logs"
  "$wine" reg add 'HKLM\Software\Tesmor Group\Quvix' /ve /d 'C:\Quvix\quvix.exe' /reg:32 /f >/dev/null
  "$wineserver" -w
  touch "$WINEPREFIX/.ready"
fi

# One virtual X server for every run.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
"$wineserver" -f -p & # stays until killed, so every run finds it started
trap 'kill $xvfb 2>/dev/null; "$wineserver" -k 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1
server_ticks() { # CPU of the running wineserver, in clock ticks
  local pid
  pid=$(pgrep -n '^wineserver' || true) # wineserver64 on Debian
  [ -n "$pid" ] && awk '{print $14 + $15}' "/proc/$pid/stat" || echo 0
}
hz=$(getconf CLK_TCK)

# Output goes to files, never to a pipe read here: Wine's helper processes (its desktop,
# services) inherit the program's descriptors and outlive it, so a pipe would stay open.
window_run() { # label command...
  local before out read
  before=$(server_ticks)
  /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' "${@:2}" > "$work/out.txt" 2>&1 < /dev/null || true
  out=$(tr -d '\r' < "$work/out.txt")
  read -r wall user sys peak < <(tail -1 "$work/time.txt")
  read=$(sed -n 's/^Log read: \([0-9]*\) ms.*/\1/p' <<< "$out")
  grep -q '^Status: Done' <<< "$out" || { echo "$1: the log was not shown: $out" >&2; return 1; }
  echo "$1: read ${read} ms after the start; process ${wall} s wall, CPU ${user} s user + ${sys} s sys, peak $((peak / 1024)) MiB; wineserver CPU $(( ($(server_ticks) - before) * 1000 / hz )) ms"
}
export_run() { # label command...
  local before
  before=$(server_ticks)
  /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' "${@:2}" > /dev/null 2> "$work/err.txt" < /dev/null || true
  read -r wall user sys peak < <(tail -1 "$work/time.txt")
  echo "$1: ${wall} s wall ($(python3 -c "print(round($(stat -c %s "$export_log") / $wall / 1e6))") MB/s), CPU ${user} s user + ${sys} s sys, peak $((peak / 1024)) MiB; wineserver CPU $(( ($(server_ticks) - before) * 1000 / hz )) ms"
}

# What starting the process costs, with nothing to do: the part of each figure below
# that is the platform's own.
start_run() { # label command...
  /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' "${@:2}" > /dev/null 2>&1 < /dev/null || true
  read -r wall user sys peak < <(tail -1 "$work/time.txt")
  echo "$1: ${wall} s wall, CPU ${user} s user + ${sys} s sys, peak $((peak / 1024)) MiB"
}
echo "== start and end only (--version)"
for run in $(seq "$runs"); do
  start_run "Linux, run $run" "$linux" --version
  start_run "Wine, run $run" "$wine" "$windows" --version
done

echo "== the window with a $window_mb MiB log (Xvfb, 1280x1024)"
for run in $(seq "$runs"); do
  WINEPREFIX=$linux_prefix QT_QPA_PLATFORM=xcb window_run "Linux, run $run" \
    "$linux" "$window_log" --screenshot="$work/linux.png"
  window_run "Wine, run $run" "$wine" "$windows" "$(win "$window_log")" \
    --screenshot="$(win "$work/windows.png")"
done
echo "== --export=text of $export_mb MiB into /dev/null"
for run in $(seq "$runs"); do
  export_run "Linux, run $run" "$linux" --export=text "$export_log"
  export_run "Wine, run $run" "$wine" "$windows" --export=text "$(win "$export_log")"
done
exit
}
