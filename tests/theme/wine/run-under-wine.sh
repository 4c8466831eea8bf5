#!/bin/sh
# Runs a Windows test program under Wine on a virtual display, in a fresh Wine
# prefix of its own, and stops that prefix's Wine server afterwards so nothing
# outlives the test.
#
#   run-under-wine.sh WINE WINESERVER PREFIX PROGRAM DLL
#
# DLL is a path on this machine; the program gets it as a Windows path.
set -u
wine=$1 wineserver=$2 prefix=$3 program=$4 dll=$5

rm -rf "$prefix"
mkdir -p "$prefix" || exit 1
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No browser or .NET runtime in the prefix: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
dll_windows="Z:$(printf '%s' "$dll" | tr / '\\')"

# Stopped from outside (a time-out): end every Wine process of the prefix, which
# lets the virtual display close too.
trap '"$wineserver" -k; rm -rf "$prefix"; exit 1' TERM INT HUP

xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    "$1" "$3" "$4"
    status=$?
    "$2" -k
    "$2" -w
    exit $status' run "$wine" "$wineserver" "$program" "$dll_windows" &
wait $!
status=$?
rm -rf "$prefix"
exit $status
