#!/usr/bin/env bash
# Builds the Debian package from a Release build and checks it as a user's system
# would meet it: the files in place, the menu entries and manual pages valid, the
# programs starting, and lintian without errors.
#
#   test_package.sh SOURCE BUILD VERSION CMAKE CPACK GENERATOR CXX
#
# BUILD is kept between runs, so a second run only rebuilds what changed.
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3 cmake=$4 cpack=$5 generator=$6 cxx=$7

for tool in dpkg-deb dpkg-shlibdeps desktop-file-validate man lintian file gzip timeout readelf nm; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs a step quietly into a log, and shows the whole log when the step fails.
step() {
    local name=$1 log=$build_dir/$1.log
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        echo "FAIL: the package's $name step failed"
        exit 1
    fi
}

echo "== Release build in $build_dir"
mkdir -p "$build_dir"
step configure "$cmake" -S "$source_dir" -B "$build_dir" -G "$generator" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUVIX_SANITIZE=OFF -DQUVIX_BUILD_THEME=ON -DQUVIX_BUILD_BENCH=OFF \
    -DQUVIX_SYSTEM_INSTALL=ON
step build "$cmake" --build "$build_dir" -j2
tail -n 1 "$build_dir/build.log"

arch=$(dpkg --print-architecture)
deb=$build_dir/quvix-addons_${version}_${arch}.deb
rm -f "$build_dir"/*.deb
(cd "$build_dir" && step cpack "$cpack" -G DEB)
[ -f "$deb" ] || { echo "FAIL: cpack made no $(basename "$deb")"; ls "$build_dir"/*.deb 2>/dev/null; exit 1; }
echo "== $(basename "$deb")"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

# The control fields; the dependencies are dpkg-shlibdeps' (libc and Qt at least).
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quvix-addons ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
for lib in libc6 libqt6core6 libqt6widgets6 libqt6network6; do
    field Depends | grep -q "\b$lib\b" || fail "Depends lacks $lib: $(field Depends)"
done

# Every file in its place, of the kind it should be.
kind() { file -b "$root/$1"; }
expect_kind() {
    local path=$1 pattern=$2
    if [ ! -f "$root/$path" ]; then
        fail "/$path is missing"
    elif ! kind "$path" | grep -Eq "$pattern"; then
        fail "/$path is '$(kind "$path")', expected /$pattern/"
    fi
}
for program in Update Readback; do
    expect_kind "usr/bin/$program" '^ELF .* executable'
    [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
    expect_kind "usr/share/man/man1/$program.1.gz" '^gzip compressed data, max compression'
done
expect_kind usr/share/quvix/Theme.dll '^PE32 executable \(DLL\).*Intel 80386'
expect_kind usr/share/doc/quvix-addons/copyright 'text'
expect_kind usr/share/doc/quvix-addons/changelog.gz '^gzip compressed data, max compression'
latest=$(gzip -dc "$root/usr/share/doc/quvix-addons/changelog.gz" | sed -n '1s/^quvix-addons (\([^)]*\)).*/\1/p')
[ "$latest" = "$version" ] || fail "the changelog's latest entry is '$latest', not $version"

# The menu entries: valid, naming a program and icons that the package holds.
for entry in quvix-readback quvix-update; do
    desktop=$root/usr/share/applications/$entry.desktop
    if [ ! -f "$desktop" ]; then
        fail "/usr/share/applications/$entry.desktop is missing"
        continue
    fi
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $entry.desktop"
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -x "$root/usr/bin/$exec_program" ] || fail "$entry.desktop starts '$exec_program', not in /usr/bin"
    grep -qx 'Terminal=false' "$desktop" || fail "$entry.desktop does not say Terminal=false"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    for size in 16 32 48 64 128 256; do
        expect_kind "usr/share/icons/hicolor/${size}x$size/apps/$icon.png" \
            "^PNG image data, $size x $size, 8-bit/color RGBA"
    done
done
grep -qx 'Name=Quvix Log Viewer' "$root/usr/share/applications/quvix-readback.desktop" ||
    fail "Readback's entry is not named Quvix Log Viewer"
grep -qx 'Name=Update Quvix' "$root/usr/share/applications/quvix-update.desktop" ||
    fail "Update's entry is not named Update Quvix"

# The manual pages render without a warning, with every section a user looks for.
for program in Update Readback; do
    page=$root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || continue
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $program.1.gz failed"
    [ -z "$warnings" ] || fail "man warns on $program.1.gz: $warnings"
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
        grep -q "^$section\$" <<<"$text" || fail "$program.1 has no $section section"
    done
done

# The unpacked programs start, and each option their help names is in their page.
check_help() {
    local program=$1 help status=0
    help=$(timeout 60 "$root/usr/bin/$program" --help 2>&1) || status=$?
    if [ "$status" -ne 0 ]; then
        fail "$program --help exits $status: $help"
        return
    fi
    [ -n "$help" ] || fail "$program --help prints nothing"
    # The page's OPTIONS section, up to the next heading.
    local options_text option
    options_text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null |
        sed -n '/^OPTIONS$/,/^[A-Z]/p')
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
        grep -qE -- "^ +(-[a-z?], )?$option( |=|\$)" <<<"$options_text" ||
            fail "the OPTIONS of $program's manual page lack $option"
    done
}
check_help Update
check_help Readback

# The packaged Update works on the client's folder, never on /usr/bin: without the
# client's registry key it says the client was not found; with it, it goes on to ask
# the host (here a port where nothing listens).
prefix=$(mktemp -d)
trap 'rm -rf "$root" "$prefix"' EXIT
mkdir -p "$prefix/config" "$prefix/cache" "$prefix/drive_c/Quvix" "$prefix/dosdevices"
ln -s ../drive_c "$prefix/dosdevices/c:"
run_update() {
    env WINEPREFIX="$prefix" XDG_CONFIG_HOME="$prefix/config" XDG_CACHE_HOME="$prefix/cache" \
        timeout 60 "$root/usr/bin/Update" --timeout 5 --list 127.0.0.1:9 2>&1
}
status=0
output=$(run_update) || status=$?
[ "$status" -eq 1 ] && grep -q '^The Quvix client was not found' <<<"$output" ||
    fail "Update without the client's key exits $status: $output"
printf 'WINE REGISTRY Version 2\n\n[Software\\\\Tesmor Group\\\\Quvix] 1700000000\n@="C:\\\\Quvix\\\\quvix.exe"\n' \
    >"$prefix/system.reg"
status=0
output=$(run_update) || status=$?
[ "$status" -eq 1 ] && [ "$output" = "Connection refused." ] ||
    fail "Update with the client's key exits $status: $output"

# Debian's hardening: relro and bind-now in the programs, the stack protector and the
# fortified functions called.
for program in Update Readback; do
    binary=$root/usr/bin/$program
    # Read whole first: grep -q ends at its first match, and the writer's broken pipe
    # would fail the pipeline.
    headers=$(readelf -lW "$binary") dynamic=$(readelf -dW "$binary") symbols=$(nm -D "$binary")
    grep -q GNU_RELRO <<<"$headers" || fail "$program has no relro"
    grep -q BIND_NOW <<<"$dynamic" || fail "$program is not bound now"
    grep -q __stack_chk_fail <<<"$symbols" || fail "$program has no stack protector"
    grep -q '_chk@' <<<"$symbols" || fail "$program calls no fortified function"
done

# lintian: errors fail the test, and so does any hardening tag; warnings and notes are
# shown.
echo "== lintian"
lintian_status=0
lintian_output=$(lintian --fail-on error --display-info --tag-display-limit 0 "$deb" 2>&1) ||
    lintian_status=$?
grep -v 'running with root privileges' <<<"$lintian_output" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"
! grep -q 'hardening-' <<<"$lintian_output" || fail "lintian finds the programs unhardened"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "The package passed every check."
