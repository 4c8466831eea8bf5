#!/usr/bin/env bash
# Builds the Windows programs (64-bit Update.exe and Readback.exe) and what ships them:
#
#   build-windows/dist/                             the programs, exactly the DLLs they
#                                                   load, Qt's plugins, Theme.dll (32-bit)
#   build-windows/quvix-addons-VERSION-win64.zip    that folder, packed
#   build-windows/quvix-addons-VERSION-setup.exe    the installer (NSIS)
#
# The dependencies come from scripts/windows-deps.sh (built into a cache on first use,
# which takes long: see README.md). QUVIX_WINDOWS_TESTS=OFF leaves the test programs out.
# QUVIX_LIST_KEY, when set, is the publisher key built into Update.exe (README.md,
# "Releases").
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
# Absolute, as the installer script and the zip are made from other folders.
out=$(realpath -m "${QUVIX_WINDOWS_BUILD:-build-windows}")
cross=$out/cross
host=$out/host
dist=$out/dist
tests=${QUVIX_WINDOWS_TESTS:-ON}
say() { echo "build-windows: $*" >&2; }

deps=$(nice -n 10 scripts/windows-deps.sh)
say "dependencies in $deps"

# cpp-httplib's complete header for the test servers (Debian's binary package holds a
# header that needs its Linux library): from Debian's source package, kept beside the
# dependency cache.
httplib=
if [ "$tests" = ON ]; then
    cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/quvix
    httplib=$cache_root/cpp-httplib
    if [ ! -f "$httplib/httplib.h" ]; then
        say "fetching cpp-httplib's source package"
        work=$(mktemp -d "$cache_root/cpp-httplib.XXXXXX")
        mkdir -p "$work/apt/parts" "$work/apt/lists/partial" "$work/src"
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -e "$f" ] || continue
            sed 's/^Types:.*$/Types: deb-src/' "$f" > "$work/apt/parts/$(basename "$f")"
        done
        if [ -f /etc/apt/sources.list ]; then
            sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$work/apt/parts/system.list"
        fi
        apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/parts"
                  -o Dir::State::Lists="$work/apt/lists" -o APT::Sandbox::User=root)
        apt-get "${apt_opts[@]}" -qq update
        (cd "$work/src" && apt-get "${apt_opts[@]}" -q source cpp-httplib >/dev/null)
        mkdir -p "$work/out"
        cp "$work"/src/cpp-httplib-*/httplib.h "$work/out/"
        rm -rf "$httplib"
        mv "$work/out" "$httplib"
        rm -rf "$work"
    fi
fi

# Theme.dll and nothing else from a build for this machine: its assets are drawn by a
# program of ours at build time.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
say "building Theme.dll"
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${launcher[@]}" >/dev/null
cmake --build "$host" --target theme_dll >/dev/null

version=$(sed -n 's/^project(Quvix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$out/quvix-addons-$version-win64.zip
setup=$out/quvix-addons-$version-setup.exe

say "cross-building Update.exe and Readback.exe"
cmake -S . -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/windows-x86_64.cmake" -DQUVIX_WINDOWS_DEPS="$deps" \
      -DQUVIX_WERROR=ON -DBUILD_TESTING="$tests" -DQUVIX_HTTPLIB_DIR="$httplib" \
      -DQUVIX_WINDOWS_INSTALLER="$setup" -DQUVIX_LIST_KEY="${QUVIX_LIST_KEY-}" \
      "${launcher[@]}" >/dev/null
cmake --build "$cross"

# --- dist: the programs and exactly the DLLs they load -----------------------------------
search=("$deps/qt6/bin" "$deps/openssl/bin" "$deps/curl/bin"
        /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
find_dll() {
    local d
    for d in "${search[@]}"; do
        if [ -f "$d/$1" ]; then echo "$d/$1"; return; fi
    done
}
# The DLLs a module loads, and theirs, that are not Windows' own (those are found in no
# folder of ours), one file name a line.
closure() {
    local todo=("$@") seen=() name path
    while [ ${#todo[@]} -gt 0 ]; do
        path=${todo[0]}
        todo=("${todo[@]:1}")
        for name in $(x86_64-w64-mingw32-objdump -p "$path" | sed -n 's/^\s*DLL Name: //p'); do
            local found
            found=$(find_dll "$name")
            [ -n "$found" ] || continue
            case " ${seen[*]-} " in *" $name "*) continue ;; esac
            seen+=("$name")
            todo+=("$found")
        done
    done
    printf '%s\n' "${seen[@]-}" | sed '/^$/d' | sort
}

qt_plugins=("$deps/qt6/plugins/platforms/qwindows.dll" "$deps/qt6/plugins/styles/qwindowsvistastyle.dll")
rm -rf "$dist"
mkdir -p "$dist/platforms" "$dist/styles"
# Qt puts a Windows program at the top of the build, beside the DLLs it builds.
cp "$cross/Update.exe" "$cross/Readback.exe" "$dist/"
cp "${qt_plugins[0]}" "$dist/platforms/"
cp "${qt_plugins[1]}" "$dist/styles/"
closure "$dist/Update.exe" "${qt_plugins[@]}" > "$out/update-dlls.txt"
closure "$dist/Readback.exe" "${qt_plugins[@]}" > "$out/readback-dlls.txt"
sort -u "$out/update-dlls.txt" "$out/readback-dlls.txt" | while read -r name; do
    cp "$(find_dll "$name")" "$dist/"
done
x86_64-w64-mingw32-strip --strip-unneeded "$dist"/*.exe "$dist"/*.dll "$dist"/*/*.dll
cp "$host/theme/Theme.dll" "$dist/"

rm -f "$zip"
(cd "$dist" && cmake -E tar cf "$zip" --format=zip -- *)
say "packed $zip ($(du -h "$zip" | cut -f1))"

# --- the installer -----------------------------------------------------------------------
# File lists for the script: each program's folder gets the DLLs that program loads.
nsh=$out/installer-files.nsh
{
    emit() { # emit MACRO-SUFFIX list-file program
        echo "!macro QUVIX_FILES_$1"
        echo "  File \"$dist/$3\""
        while read -r name; do echo "  File \"$dist/$name\""; done < "$2"
        echo "  SetOutPath \"\$INSTDIR_$1\\platforms\""
        echo "  File \"$dist/platforms/qwindows.dll\""
        echo "  SetOutPath \"\$INSTDIR_$1\\styles\""
        echo "  File \"$dist/styles/qwindowsvistastyle.dll\""
        echo "!macroend"
        echo "!macro QUVIX_REMOVE_$1 DIR"
        echo "  Delete \"\${DIR}\\$3\""
        while read -r name; do echo "  Delete \"\${DIR}\\$name\""; done < "$2"
        echo "  Delete \"\${DIR}\\platforms\\qwindows.dll\""
        echo "  RMDir \"\${DIR}\\platforms\""
        echo "  Delete \"\${DIR}\\styles\\qwindowsvistastyle.dll\""
        echo "  RMDir \"\${DIR}\\styles\""
        echo "!macroend"
    }
    emit UPDATE "$out/update-dlls.txt" Update.exe
    emit READBACK "$out/readback-dlls.txt" Readback.exe
} | sed 's/\$INSTDIR_UPDATE/$ClientDir/; s/\$INSTDIR_READBACK/$AddonsDir/' > "$nsh"
makensis -V2 -DVERSION="$version" -DFILES="$nsh" -DOUTFILE="$setup" \
    packaging/windows/quvix-addons.nsi
say "installer $setup ($(du -h "$setup" | cut -f1))"
