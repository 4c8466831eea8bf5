#!/usr/bin/env bash
# Start-up of the Windows Update under Wine, self-contained as it is installed (its DLLs
# and the toolkit's plugins in its own folder Quvix.Update.Libraries, named by its
# manifest) against the layout before it (every DLL and plugin beside the program), the
# same program file, in the same run:
#   bench/wine_update_start.sh [WINDOWS_DIST] [RUNS]
# WINDOWS_DIST is the dist folder of scripts/build-windows.sh (default build-windows/dist);
# RUNS of each (default 5), taken in turn. Each run is timed from the start of wine64 to
# its end: `Update.exe --version`, which loads every DLL the program links (the toolkit,
# curl, OpenSSL, the runtime) and ends. Prints the median wall and CPU time of each, and
# the size of each layout. (Update's window does not come up under Wine on Xvfb here:
# it waits before the toolkit's platform plugin is loaded, in either layout.)
#
# The layout before: the DLLs beside the program, and no assembly manifest (the plugins
# stay where the program's built-in qt.conf looks for them). Wine starts a program whose
# manifest names an assembly that is absent; Windows would not, so this layout is only
# for the comparison.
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
cp "$dist/Quvix.Update.Libraries/"*.dll "$work/beside/"
# The toolkit's plugins where the program's built-in qt.conf looks for them.
mkdir -p "$work/beside/Quvix.Update.Libraries"
cp -r "$dist/Quvix.Update.Libraries/platforms" "$dist/Quvix.Update.Libraries/styles" \
    "$work/beside/Quvix.Update.Libraries/"

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
if [ ! -f "$WINEPREFIX/.ready" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w
    touch "$WINEPREFIX/.ready"
fi
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wineserver" -p # the server stays up between runs, as on a desktop
win() { printf 'Z:%s' "$1" | tr / '\\'; }

# run LAYOUT KIND: one timed run; appends "wall cpu" to $work/LAYOUT-KIND.txt
run() {
    local exe args
    exe=$(win "$work/$1/Update.exe")
    args=(--version)
    /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$wine" "$exe" "${args[@]}" >/dev/null 2>&1
    awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$work/time.txt" >> "$work/$1-$2.txt"
}
median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }

rm -f "$work"/*-version.txt
run own version # the first start of a prefix loads more: not counted
run beside version
rm -f "$work"/*-version.txt
for _ in $(seq "$runs"); do
    for layout in beside own; do
        run "$layout" version
    done
done
echo "Update.exe under Wine, medians of $runs runs (wall s, CPU s):"
for kind in version; do
    for layout in beside own; do
        printf '  %-7s %-7s %s s wall, %s s CPU\n' "$kind" "$layout" \
            "$(median "$work/$layout-$kind.txt" 1)" "$(median "$work/$layout-$kind.txt" 2)"
    done
done
printf '  size: beside %s KiB, own folder %s KiB\n' \
    "$(du -sk --apparent-size "$work/beside" | cut -f1)" "$(du -sk --apparent-size "$work/own" | cut -f1)"
exit
}
