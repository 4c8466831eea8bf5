#!/usr/bin/env bash
# Builds the Windows programs (64-bit Update.exe and Readback.exe) and what ships them:
#
#   build-windows/dist/                             laid out as in the client's folder:
#       Update.exe, Quvix.Update.Libraries/         Update and the DLLs only it loads
#       Add-ons/Readback.exe, Add-ons/Quvix.Readback.Libraries/, Add-ons/licences/
#       Theme.dll (32-bit), README.txt
#   build-windows/quvix-addons-VERSION-win64.zip    that folder, packed
#   build-windows/quvix-addons-VERSION-setup.exe    the installer (NSIS)
#
# The dependencies come from scripts/windows-deps.sh (built into a cache on first use,
# which takes long: see docs/windows.md). QUVIX_WINDOWS_TESTS=OFF leaves the test programs out.
#
# The last step, scripts/package-windows.sh, lays out, signs and packs them: signed with
# Authenticode when QUVIX_SIGN_PKCS12 and QUVIX_SIGN_PASSWORD_FILE name a certificate
# and its password file (docs/windows.md, "Signing a release").
# QUVIX_LIST_KEY, when set, is the publisher key built into Update.exe (docs/install.md,
# "Releases").
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
# Absolute, as the installer script and the zip are made from other folders.
out=$(realpath -m "${QUVIX_WINDOWS_BUILD:-build-windows}")
cross=$out/cross
host=$out/host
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

# Theme.dll and the programs' icons from a build for this machine: a program of ours
# draws them at build time.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
say "building Theme.dll and the icons"
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${launcher[@]}" >/dev/null
cmake --build "$host" --target theme_dll windows_icons >/dev/null
icons=$host/packaging/icons/windows

version=$(sed -n 's/^project(Quvix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup=$out/quvix-addons-$version-setup.exe
publisher="The Quvix add-on team"

say "cross-building Update.exe and Readback.exe"
cmake -S . -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/windows-x86_64.cmake" -DQUVIX_WINDOWS_DEPS="$deps" \
      -DQUVIX_WERROR=ON -DBUILD_TESTING="$tests" -DQUVIX_HTTPLIB_DIR="$httplib" \
      -DQUVIX_WINDOWS_ICONS="$icons" -DQUVIX_PUBLISHER="$publisher" \
      -DQUVIX_WINDOWS_INSTALLER="$setup" -DQUVIX_LIST_KEY="${QUVIX_LIST_KEY-}" \
      "${launcher[@]}" >/dev/null
cmake --build "$cross"


# The folder, the zip and the installer, signed when a certificate is given.
QUVIX_PUBLISHER=$publisher scripts/package-windows.sh "$deps" "$cross" "$host" "$out"
