#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the suite need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-dev clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  libgtest-dev libbenchmark-dev libcpp-httplib-dev libssl-dev libcurl4-openssl-dev
  liblief-dev zlib1g-dev
  gcc-mingw-w64-i686 g++-mingw-w64-i686 gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev nsis
  # the Windows programs' icons (icotool) and reading resources back (wrestool); Authenticode
  # signing and its check; reading the installer's shortcuts (lnkinfo)
  icoutils osslsigncode liblnk-utils
  wine64 xvfb xauth
  fonts-dejavu-core curl python3 openssl
  dpkg-dev file desktop-file-utils man-db lintian
  # the proxy the proxy tests start in the foreground; the program only, no service
  tinyproxy-bin
  # the window tests' fixed date
  libfaketime
  # Readback read by a real assistive client: AT-SPI's bus and registry, its Python
  # client, and a private D-Bus session for the test
  at-spi2-core python3-pyatspi dbus-daemon
  # the search benchmarks' peer (bench/search_paths_bench.sh)
  ripgrep
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
