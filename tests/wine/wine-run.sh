#!/bin/sh
# Runs a Windows program of the cross build under Wine (CMake's cross-compiling emulator):
#   wine-run.sh DEPS PROGRAM.exe [ARGUMENTS...]
# DEPS is the folder of scripts/windows-deps.sh: its DLLs and Qt's plugins are found
# there, the MinGW runtime in Debian's folders. The Wine prefix is QUVIX_WINEPREFIX, or
# wine-prefix in the current folder's build (made on first use); never the user's own.
set -eu
deps=$1
shift
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ -z "${QUVIX_WINEPREFIX:-}" ]; then
    dir=$(pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    [ "$dir" = / ] && dir=$(pwd)
    QUVIX_WINEPREFIX=$dir/wine-prefix
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$QUVIX_WINEPREFIX"
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing here needs them, and asking for them would wait on a box.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Ready only once the first start-up has ended: its registry files appear before it has,
# so a test started meanwhile waits for the lock.
if [ ! -f "$WINEPREFIX/.ready" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.ready" ]; then
            "$wine" wineboot -i >/dev/null 2>&1 || true
            "$wineserver" -w 2>/dev/null || true
            touch "$WINEPREFIX/.ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
# Wine's server and the system processes it starts (services, devices) keep the output
# of the program that started them open until the session ends; under ctest that held a
# test that had passed until its time-out. The session is started here, its output
# nowhere, and lasts 30 s past its last program, so it spans the whole suite (-p30: with
# the number apart it would last for ever, and `wineserver -w` would wait for good); a
# server fails to start (exit 2) when one already runs.
"$wineserver" -p30 </dev/null >/dev/null 2>&1 || true
win() { printf 'Z:%s' "$1" | tr / '\\'; }
WINEPATH="$(win "$deps/qt6/bin");$(win "$deps/openssl/bin");$(win "$deps/curl/bin")"
WINEPATH="$WINEPATH;$(win /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(win /usr/x86_64-w64-mingw32/lib)"
export WINEPATH
export QT_PLUGIN_PATH="$(win "$deps/qt6/plugins")"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The offscreen platform draws with FreeType from a font folder.
export QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-$(win /usr/share/fonts/truetype/dejavu)}
# A test program writes its status to a file once its results are out and then ends
# itself; under Wine on a busy machine such a process could still hang in its teardown
# for good. One that lingers 30 s after its status is ended here, with that status.
status_file="$WINEPREFIX.status.$$"
rm -f "$status_file"
QUVIX_TEST_STATUS_FILE="$(win "$status_file")"
export QUVIX_TEST_STATUS_FILE
nap() { sleep 0.5 </dev/null >/dev/null 2>&1; } # holds no end of the output open
out="$WINEPREFIX.out.$$" err="$WINEPREFIX.err.$$"
trap 'rm -f "$out" "$err" "$status_file"' EXIT
# Runs the program with its output in files, shown once it has ended: whatever Wine
# starts on the way (a new session's processes) holds those files, never the caller's
# output.
run_once() {
    "$wine" "$@" >"$out" 2>"$err" &
    pid=$!
    (
        while kill -0 "$pid" 2>/dev/null && [ ! -f "$status_file" ]; do nap; done
        left=60
        while kill -0 "$pid" 2>/dev/null && [ "$left" -gt 0 ]; do nap; left=$((left - 1)); done
        if kill -0 "$pid" 2>/dev/null; then
            echo "wine-run.sh: $1 did not end 30 s after its results; ended it" >>"$err"
            kill -9 "$pid" 2>/dev/null || true
        fi
    ) &
    watcher=$!
    status=0
    wait "$pid" || status=$?
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    if [ -s "$status_file" ]; then
        status=$(tr -d '\r\n' < "$status_file")
    fi
    return "$status"
}
run() {
    rm -f "$status_file"
    status=0
    run_once "$@" || status=$?
    # A program that failed without a word and without results never reached its own
    # code (a test program says its filter first): Wine did not start it. Said, and
    # tried once more.
    if [ "$status" != 0 ] && [ ! -s "$status_file" ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
        echo "wine-run.sh: $1 ended with status $status before it said anything; run again" >&2
        rm -f "$status_file"
        status=0
        run_once "$@" || status=$?
    fi
    cat "$out"
    cat "$err" >&2
    rm -f "$status_file"
    return "$status"
}
case " $* " in
*" --gtest_list_tests "*)
    # The listing is read by CMake line by line: without the C library's CR.
    status=0
    run "$@" > "$WINEPREFIX.list.$$" || status=$?
    tr -d '\r' < "$WINEPREFIX.list.$$"
    rm -f "$WINEPREFIX.list.$$"
    exit $status
    ;;
esac
status=0
run "$@" || status=$?
exit "$status"
