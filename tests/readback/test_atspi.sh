#!/bin/sh
# Readback through a real assistive client (AT-SPI): a private D-Bus session, the window on
# an X server of its own (Xvfb), a client installation in a throw-away Wine prefix, and the
# user's folders all temporary. Usage: test_atspi.sh READBACK SCRIPT
set -eu
readback=$1
script=$2
for tool in dbus-run-session Xvfb /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed" >&2; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is not installed" >&2; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/prefix/drive_c/Quvix/Logs" "$tmp/prefix/dosdevices" "$tmp/config" "$tmp/cache" "$tmp/run" "$tmp/home"
chmod 700 "$tmp/run"
ln -s ../drive_c "$tmp/prefix/dosdevices/c:"
printf 'WINE REGISTRY Version 2\n\n[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n@="C:\\\\Quvix\\\\quvix.exe"\n' \
    > "$tmp/prefix/system.reg"
printf '[12:00] <ann> hello there\r\n[12:01] <bob> hi ann\r\n' > "$tmp/two-lines.log"

export WINEPREFIX="$tmp/prefix" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
       XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home"
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY || true
# An X server on a display number it chose itself and tells once it takes connections:
# two tests starting servers side by side never reach for the same number.
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$tmp"' EXIT
read -r display < "$tmp/display" || { cat "$tmp/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
status=0
dbus-run-session -- /usr/bin/python3 "$script" "$readback" "$tmp/two-lines.log" || status=$?
exit "$status"
