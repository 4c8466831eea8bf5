#!/usr/bin/env bash
# Lays out, signs and packs what scripts/build-windows.sh built:
#   package-windows.sh DEPS CROSS-BUILD HOST-BUILD OUT
# writes OUT/dist (laid out as in the client's folder), OUT/quvix-addons-VERSION-win64.zip
# and OUT/quvix-addons-VERSION-setup.exe. DEPS is the folder of scripts/windows-deps.sh,
# CROSS-BUILD the Windows build of the programs, HOST-BUILD the build for this machine
# that drew Theme.dll and the icons.
#
# Signing (Authenticode, osslsigncode): with QUVIX_SIGN_PKCS12 (a .p12/.pfx file) and
# QUVIX_SIGN_PASSWORD_FILE (a file holding its password) Update.exe, Readback.exe,
# Theme.dll, the uninstaller and the installer are signed, and timestamped when
# QUVIX_SIGN_TIMESTAMP_URL names a timestamp server (RFC 3161). Without them everything
# is built unsigned, and one line says so.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
deps=$1
cross=$(realpath "$2")
host=$(realpath "$3")
out=$(realpath -m "$4")
dist=$out/dist
icons=$host/packaging/icons/windows
publisher=${QUVIX_PUBLISHER:-The Quvix add-on team}
say() { echo "package-windows: $*" >&2; }
mkdir -p "$out"

version=$(sed -n 's/^project(Quvix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$out/quvix-addons-$version-win64.zip
setup=$out/quvix-addons-$version-setup.exe

# --- signing ------------------------------------------------------------------------------
sign=
if [ -n "${QUVIX_SIGN_PKCS12:-}" ] || [ -n "${QUVIX_SIGN_PASSWORD_FILE:-}" ]; then
    [ -f "${QUVIX_SIGN_PKCS12:-}" ] || { say "QUVIX_SIGN_PKCS12 names no file: ${QUVIX_SIGN_PKCS12:-(unset)}"; exit 1; }
    [ -f "${QUVIX_SIGN_PASSWORD_FILE:-}" ] || { say "QUVIX_SIGN_PASSWORD_FILE names no file: ${QUVIX_SIGN_PASSWORD_FILE:-(unset)}"; exit 1; }
    command -v osslsigncode >/dev/null || { say "signing needs osslsigncode (scripts/install-deps.sh installs it)"; exit 1; }
    sign=$top/scripts/windows-sign.sh
    say "signing with $(basename "$QUVIX_SIGN_PKCS12")${QUVIX_SIGN_TIMESTAMP_URL:+, timestamped by $QUVIX_SIGN_TIMESTAMP_URL}"
else
    say "not signing: set QUVIX_SIGN_PKCS12 and QUVIX_SIGN_PASSWORD_FILE to sign (docs/windows.md, \"Signing a release\")"
fi
sign_file() { if [ -n "$sign" ]; then "$sign" "$1"; fi; }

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
version4=$version.0
# place PROGRAM FOLDER: the program in FOLDER of dist, its DLLs and the toolkit's plugins
# in its private assembly beside it (packaging/windows/WindowsProgram.cmake), with the
# assembly's manifest naming each DLL the loader is to take from there.
place() {
    local program=$1 folder=$dist/$2 libraries=Quvix.$1.Libraries name
    local assembly=$folder/$libraries
    mkdir -p "$assembly/platforms" "$assembly/styles"
    cp "$cross/$program.exe" "$folder/"
    cp "${qt_plugins[0]}" "$assembly/platforms/"
    cp "${qt_plugins[1]}" "$assembly/styles/"
    closure "$folder/$program.exe" "${qt_plugins[@]}" > "$out/$program-dlls.txt"
    {
        echo '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        echo '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
        echo "  <assemblyIdentity type=\"win32\" name=\"$libraries\" version=\"$version4\" processorArchitecture=\"amd64\"/>"
        while read -r name; do
            cp "$(find_dll "$name")" "$assembly/"
            echo "  <file name=\"$name\"/>"
        done < "$out/$program-dlls.txt"
        echo '</assembly>'
    } > "$assembly/$libraries.manifest"
    x86_64-w64-mingw32-strip --strip-unneeded "$folder/$program.exe" "$assembly"/*.dll "$assembly"/*/*.dll
    sign_file "$folder/$program.exe"
}
rm -rf "$dist"
mkdir -p "$dist/Add-ons"
place Update .
place Readback Add-ons
cp "$host/theme/Theme.dll" "$dist/"
sign_file "$dist/Theme.dll"

# The licences: ours, and each shipped library's as Debian states it for the source it
# was built from (the full texts from /usr/share/common-licenses).
licences=$dist/Add-ons/licences
mkdir -p "$licences"
licence() { # licence FILE TITLE PARTS...
    local file=$licences/$1 title=$2 part
    shift 2
    { echo "$title"; echo; for part in "$@"; do cat "$part"; echo; done; } | sed 's/\r*$/\r/' > "$file"
}
source_of() { sed -n "s/^$1: //p" "$deps/versions.txt"; }
licence "Quvix add-ons.txt" "Quvix add-ons $version, under the MIT License" LICENSE
licence "Qt.txt" "Qt 6 (Qt6*.dll, platforms\\qwindows.dll, styles\\qwindowsvistastyle.dll), under the GNU LGPL version 3.
Built from Debian's source package $(source_of qtbase) with the build changes in
scripts/windows-deps of the Quvix add-ons' source (tablet support, OpenGL and Direct2D
left out). Each program loads these DLLs from the folder Quvix.<program>.Libraries
beside it: a compatible build of Qt 6.4 put there in their place is used instead." \
    /usr/share/doc/libqt6core6/copyright /usr/share/common-licenses/LGPL-3 /usr/share/common-licenses/GPL-3
licence "OpenSSL.txt" "OpenSSL 3 (libcrypto-3-x64.dll, libssl-3-x64.dll), from $(source_of openssl), under the Apache License 2.0" \
    /usr/share/doc/openssl/copyright /usr/share/common-licenses/Apache-2.0
licence "curl.txt" "curl (libcurl.dll), from Debian's $(source_of curl), under the curl licence" /usr/share/doc/curl/copyright
licence "zlib.txt" "zlib (zlib1.dll), under the zlib licence" /usr/share/doc/libz-mingw-w64/copyright
licence "MinGW-w64 runtime.txt" "The GCC and MinGW-w64 runtime (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll):
GCC's run-time libraries under the GNU GPL version 3 with the GCC Runtime Library
Exception, the MinGW-w64 run-time (winpthreads) under its own permissive licences." \
    /usr/share/doc/gcc-mingw-w64-base/copyright /usr/share/doc/mingw-w64-common/copyright
# Every licence the package names must be one it ships: a DLL of a library not named here
# would ship without its licence.
for name in $(cat "$out/Update-dlls.txt" "$out/Readback-dlls.txt" | sort -u); do
    case $name in
    Qt6*.dll | libcrypto-3-x64.dll | libssl-3-x64.dll | libcurl.dll | zlib1.dll | \
    libstdc++-6.dll | libgcc_s_seh-1.dll | libwinpthread-1.dll) ;;
    *) say "no licence is named for $name: add it to the licences above"; exit 1 ;;
    esac
done
# The licence page of the installer: all of them, ours first.
cat "$licences/Quvix add-ons.txt" "$licences/Qt.txt" "$licences/OpenSSL.txt" "$licences/curl.txt" \
    "$licences/zlib.txt" "$licences/MinGW-w64 runtime.txt" > "$out/licences.txt"
sed "s/@VERSION@/$version/g" packaging/windows/README.txt.in | sed 's/$/\r/' > "$dist/README.txt"

rm -f "$zip"
(cd "$dist" && cmake -E tar cf "$zip" --format=zip -- *)
say "packed $zip ($(du -h "$zip" | cut -f1))"

# --- the installer -----------------------------------------------------------------------
# The files it installs, from the lists of what dist holds: Update's beside the client's
# program, the rest in Add-ons. Each with its SHA-256, so that the uninstaller removes a
# file only while it is the one installed.
nsh=$out/installer-files.nsh
emit() { # emit NSIS-FOLDER-VARIABLE DIST-FOLDER PATHS...
    local var=$1 base=$2 path win dir
    shift 2
    for path in "$@"; do
        win=$(printf '%s' "$path" | tr / '\\')
        dir=$(dirname "$path" | tr / '\\')
        [ "$dir" = . ] && dir= || dir="\\$dir"
        echo "!insertmacro QUVIX_FILE \"$var$dir\" \"$var\\$win\" \"$base/$path\" $(sha256sum < "$base/$path" | cut -c1-64)"
    done
}
update_files=(Update.exe $(cd "$dist" && find Quvix.Update.Libraries -type f | sort))
addons_files=(Readback.exe $(cd "$dist/Add-ons" && find Quvix.Readback.Libraries -type f | sort))
mapfile -t licence_files < <(cd "$dist/Add-ons" && find licences -type f | sort)
{
    echo "!macro QUVIX_FILES"
    emit '$ClientDir' "$dist" "${update_files[@]}"
    emit '$AddonsDir' "$dist/Add-ons" "${addons_files[@]}" "${licence_files[@]}"
    echo "!macroend"
    # Folders, deepest first: removed when they are empty.
    echo "!macro QUVIX_FOLDERS"
    (cd "$dist" && find Quvix.Update.Libraries -type d | sort -r) | tr / '\\' | sed 's/.*/  RMDir "$ClientDir\\&"/'
    (cd "$dist/Add-ons" && find Quvix.Readback.Libraries licences -type d | sort -r) | tr / '\\' | sed 's/.*/  RMDir "$AddonsDir\\&"/'
    echo "!macroend"
} > "$nsh"
size_kb=$(( ($(cd "$dist" && cat "${update_files[@]}" | wc -c) + $(cd "$dist/Add-ons" && cat "${addons_files[@]}" "${licence_files[@]}" | wc -c) + 1023) / 1024 ))
nsis_options=()
if [ -n "$sign" ]; then nsis_options+=(-DSIGN="$sign"); fi
# Tests pack with a quicker compressor (QUVIX_NSIS_COMPRESSOR=zlib).
if [ -n "${QUVIX_NSIS_COMPRESSOR:-}" ]; then nsis_options+=(-DCOMPRESSOR="$QUVIX_NSIS_COMPRESSOR"); fi
makensis -V2 -DVERSION="$version" -DVERSION4="$version4" -DFILES="$nsh" -DOUTFILE="$setup" \
    -DICON="$icons/quvix-update.ico" -DLICENCE="$out/licences.txt" -DSIZE_KB="$size_kb" \
    -DPUBLISHER="$publisher" "${nsis_options[@]}" packaging/windows/quvix-addons.nsi
sign_file "$setup"
say "installer $setup ($(du -h "$setup" | cut -f1))"
