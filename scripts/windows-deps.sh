#!/usr/bin/env bash
# Builds what the Windows programs link (qtbase, OpenSSL 3, curl) for 64-bit Windows
# from Debian's source packages, with Debian's patches applied, into a cache folder
# outside the checkout:
#
#     ${XDG_CACHE_HOME:-~/.cache}/quvix/windows-deps-<hash of this recipe>
#
# Built once per machine and reused: a finished folder is only ever the complete
# result (the build runs in "<folder>.partial" and is moved into place at the end).
# An interrupted run resumes at the step it was in.
#
#     scripts/windows-deps.sh            build when missing, then print the folder
#     scripts/windows-deps.sh --prefix   only print the folder (built or not)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
recipe_dir=$here/windows-deps

# The hash covers the recipe only, so editing it anywhere else never forces a rebuild.
hash=$(cd "$here" && cat windows-deps.sh windows-deps/* | sha256sum | cut -c1-12)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/quvix
prefix=$cache_root/windows-deps-$hash

if [ "${1:-}" = --prefix ]; then
    echo "$prefix"
    exit 0
fi
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache_root"
exec 9>"$cache_root/windows-deps.lock"
if ! flock -n 9; then
    echo "windows-deps: waiting for another build of the Windows dependencies" >&2
    flock 9
fi
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work=$prefix.partial
stage=$work/prefix        # becomes $prefix
mkdir -p "$work" "$stage"
jobs=$(nproc)
start=$SECONDS
step() { echo "windows-deps [$(( (SECONDS - start) / 60 )) min]: $*" >&2; }
done_step() { [ -f "$work/done-$1" ]; }
mark_done() { touch "$work/done-$1"; }

toolchain=$recipe_dir/toolchain.cmake
cross=x86_64-w64-mingw32

# --- Sources: apt-get source through a source list of our own --------------------------
if ! done_step sources; then
    step "fetching Debian's source packages (qt6-base, openssl, curl)"
    rm -rf "$work/src" "$work/apt"
    mkdir -p "$work/apt/parts" "$work/apt/lists/partial" "$work/src"
    # The system's binary sources, as source lists; the system's apt setup stays as it is.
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
    # dpkg-source unpacks each with Debian's patch series applied. The newest version
    # whose files the archive serves: an index may name a version a mirror does not
    # hold yet (seen with openssl in the security archive).
    for pkg in qt6-base openssl curl; do
        got=
        for v in $(apt-cache "${apt_opts[@]}" showsrc "$pkg" | sed -n 's/^Version: //p' | sort -V -r -u); do
            if (cd "$work/src" && apt-get "${apt_opts[@]}" -q source "$pkg=$v" >/dev/null 2>&1); then
                got=$v
                break
            fi
            step "$pkg $v is not served; trying an older version"
            find "$work/src" -maxdepth 1 -name "${pkg}_*" -delete
        done
        [ -n "$got" ] || { echo "windows-deps: no version of $pkg could be fetched" >&2; exit 1; }
        step "$pkg $got fetched and unpacked with Debian's patches"
    done
    mark_done sources
fi
src_dir() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n1; }
qt_src=$(src_dir qt6-base)
openssl_src=$(src_dir openssl)
curl_src=$(src_dir curl)
for d in "$qt_src" "$openssl_src" "$curl_src"; do
    [ -n "$d" ] || { echo "windows-deps: a source package is missing in $work/src" >&2; exit 1; }
done

# --- OpenSSL 3 ---------------------------------------------------------------------------
if ! done_step openssl; then
    step "building OpenSSL ($(basename "$openssl_src")), about 15 CPU-minutes"
    rm -rf "$work/build-openssl"
    cp -a "$openssl_src" "$work/build-openssl"
    # The configuration folder is the usual fixed one of Windows builds, never a folder
    # of this machine that a Windows user could create and fill.
    (cd "$work/build-openssl" &&
        CC=gcc-posix CXX=g++-posix ./Configure mingw64 --cross-compile-prefix=$cross- \
            --prefix="$stage/openssl" --libdir=lib \
            --openssldir="C:/Program Files/Common Files/SSL" no-tests shared >/dev/null &&
        make -s -j"$jobs" build_libs >/dev/null &&
        make -s install_dev install_runtime_libs >/dev/null)
    rm -rf "$work/build-openssl"
    mark_done openssl
fi

# --- curl on OpenSSL ---------------------------------------------------------------------
if ! done_step curl; then
    step "building curl ($(basename "$curl_src")), about 3 CPU-minutes"
    rm -rf "$work/build-curl"
    # No CA bundle or path: CMake would bake the build machine's /etc/ssl/certs into the
    # DLL. Trust comes from the Windows store (CURLSSLOPT_NATIVE_CA) at run time.
    cmake -G Ninja -S "$curl_src" -B "$work/build-curl" -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$stage" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage/curl" \
        -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$stage/openssl" -DCURL_USE_SCHANNEL=OFF \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
        -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_DISABLE_LDAP=ON \
        -DCURL_DISABLE_LDAPS=ON >/dev/null
    cmake --build "$work/build-curl" -j "$jobs" >/dev/null
    cmake --install "$work/build-curl" >/dev/null
    rm -rf "$work/build-curl"
    mark_done curl
fi

# --- qtbase ------------------------------------------------------------------------------
if ! done_step qt; then
    # The patched sources and the build folder are kept when a run is cut, so the next
    # one goes on where it stopped.
    if ! done_step qt-src; then
        step "patching qtbase ($(basename "$qt_src"))"
        rm -rf "$work/qt-src" "$work/build-qt"
        cp -a "$qt_src" "$work/qt-src"
        for p in "$recipe_dir"/qtbase-*.patch; do
            patch -s -p1 -d "$work/qt-src" < "$p"
        done
        mark_done qt-src
    fi
    step "configuring qtbase"
    # Only what two Widgets programs and their tests need; Qt's bundled third-party code
    # (there are no system copies for MinGW). TLS stays off: curl does TLS. Freetype is
    # needed for the offscreen platform plugin the tests run on.
    cmake -G Ninja -S "$work/qt-src" -B "$work/build-qt" -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$stage/qt6" \
        -DCMAKE_BUILD_TYPE=Release \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_pkg_config=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF \
        -DFEATURE_brotli=OFF -DFEATURE_direct2d=OFF -DFEATURE_fontconfig=OFF \
        -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
        -DFEATURE_system_md4c=OFF -DFEATURE_androiddeployqt=OFF \
        > "$work/qt-configure.log"
    grep -q qoffscreen "$work/build-qt/build.ninja" ||
        { echo "windows-deps: qtbase would build no offscreen plugin" >&2; exit 1; }
    step "building qtbase, about 75 CPU-minutes (the long step)"
    cmake --build "$work/build-qt" -j "$jobs" > "$work/qt-build.log"
    cmake --install "$work/build-qt" > /dev/null
    for f in platforms/qwindows.dll platforms/qoffscreen.dll; do
        [ -f "$stage/qt6/plugins/$f" ] || { echo "windows-deps: qtbase built no $f" >&2; exit 1; }
    done
    rm -rf "$work/build-qt" "$work/qt-src"
    mark_done qt
fi

# The CMake and pkg-config files name the folder they were installed into: name the
# final one (the libraries themselves hold no path that matters on Windows).
grep -rlI --null -F "$stage" "$stage" | xargs -0 -r sed -i "s|$stage|$prefix|g"
{
    echo "qtbase: $(basename "$qt_src")"
    echo "openssl: $(basename "$openssl_src")"
    echo "curl: $(basename "$curl_src")"
    echo "built: $(date -u +%Y-%m-%dT%H:%MZ) in $(( (SECONDS - start) / 60 )) min"
} > "$stage/versions.txt"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
rm -rf "$work"
step "done: $prefix"
echo "$prefix"
