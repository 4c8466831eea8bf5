#!/bin/sh
# The Wine runner hands a program's output back as soon as the program has ended, even
# when the program started Wine's session and left a process behind that still runs:
# under ctest, what such processes held open kept a passed test waiting until its
# time-out.
#   test_runner_output.sh WINE-RUN.SH DEPS WORK-FOLDER
set -eu
runner=$1 deps=$2 work=$3
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
mkdir -p "$work"
# A prefix of its own, whose session this test may end.
export QUVIX_WINEPREFIX="$work/prefix"
"$runner" "$deps" cmd /c exit >/dev/null 2>&1 || true
end_session() { WINEPREFIX=$QUVIX_WINEPREFIX "$wineserver" -k 2>/dev/null || true; }
end_session
WINEPREFIX=$QUVIX_WINEPREFIX "$wineserver" -w
trap end_session EXIT

# The first program of a new session, which leaves a second one running for a minute
# and a half with its output.
"$runner" "$deps" cmd /c "start /b ping -n 97 127.0.0.1 >nul & echo said" 2>&1 | cat > "$work/first.txt"
if ! grep -q said "$work/first.txt"; then
    echo "the program's output did not come back:"; cat "$work/first.txt"; exit 1
fi
if ! pgrep -f "ping.exe -n 97 127.0.0.1" >/dev/null; then
    echo "the runner ended only after what the program left behind had ended"; exit 1
fi
echo "the output came back while what the program left behind still ran"
