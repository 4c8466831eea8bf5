#!/usr/bin/env bash
# Start-up of the Windows Update under Wine, self-contained as it is installed (its DLLs
# and the toolkit's plugins in its own folder Quvix.Update.Libraries, named by its
# manifest) against the layout before it (every DLL and plugin beside the program), the
# same program file, in the same run:
#   bench/wine_update_start.sh [WINDOWS_DIST] [RUNS]
# WINDOWS_DIST is the dist folder of scripts/build-windows.sh (default build-windows/dist);
# RUNS of each (default 5), taken in turn. Each run is timed from the start of wine64 to
# its end: `Update.exe --version` (start and end only) and the window shown and saved
# (`--screenshot`, on Xvfb with the toolkit's Windows plugin; the program waits 0.3 s
# for the window to settle, in both). Prints the median wall and CPU time of each, and
# the size of each layout.
#
# Wine starts a program whose manifest names an assembly that is absent; Windows would
# not, so the layout before is only for this comparison.
set -euo pipefail
{
dist=${1:-build-windows/dist}
runs=${2:-5}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
work=${TMPDIR:-/tmp}/quvix-wine-update-start
unset QT_QPA_PLATFORM QT_PLUGIN_PATH WINEPATH
rm -rf "$work/own" "$work/beside"
mkdir -p "$work/own" "$work/beside"
cp -r "$dist/Update.exe" "$dist/Quvix.Update.Libraries" "$work/own/"
cp "$dist/Update.exe" "$work/beside/"
cp -r "$dist/Quvix.Update.Libraries/." "$work/beside/"
rm "$work/beside/Quvix.Update.Libraries.manifest"

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
if [ ! -f "$WINEPREFIX/.ready" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w
    touch "$WINEPREFIX/.ready"
fi
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; "$wineserver" -k 2>/dev/null || true' EXIT
export DISPLAY=$display
"$wineserver" -p # the server stays up between runs, as on a desktop
win() { printf 'Z:%s' "$1" | tr / '\\'; }

# run LAYOUT KIND: one timed run; appends "wall cpu" to $work/LAYOUT-KIND.txt
run() {
    local exe args
    exe=$(win "$work/$1/Update.exe")
    case $2 in
    version) args=(--version) ;;
    window) args=("--screenshot=$(win "$work/$1/shot.png")") ;;
    esac
    rm -f "$work/$1/shot.png"
    QT_QPA_PLATFORM=windows /usr/bin/time -f '%e %U %S' -o "$work/time.txt" \
        "$wine" "$exe" "${args[@]}" >/dev/null 2>&1
    if [ "$2" = window ] && [ ! -s "$work/$1/shot.png" ]; then
        echo "the $1 layout's window did not start" >&2
        exit 1
    fi
    awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$work/time.txt" >> "$work/$1-$2.txt"
}
median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }

rm -f "$work"/*-version.txt "$work"/*-window.txt
run own version # the first start of a prefix loads more: not counted
run beside version
rm -f "$work"/*-version.txt
for _ in $(seq "$runs"); do
    for layout in beside own; do
        run "$layout" version
        run "$layout" window
    done
done
echo "Update.exe under Wine, medians of $runs runs (wall s, CPU s):"
for kind in version window; do
    for layout in beside own; do
        printf '  %-7s %-7s %s s wall, %s s CPU\n' "$kind" "$layout" \
            "$(median "$work/$layout-$kind.txt" 1)" "$(median "$work/$layout-$kind.txt" 2)"
    done
done
rm -f "$work"/*/shot.png
printf '  size: beside %s KiB, own folder %s KiB\n' \
    "$(du -sk --apparent-size "$work/beside" | cut -f1)" "$(du -sk --apparent-size "$work/own" | cut -f1)"
exit
}
