#!/usr/bin/env bash
# Installs what the build needs, builds the suite and runs it on its built-in demo:
# a local update host for Update and a demo client installation for Readback.
# With a display the windows open; without one, the demo prints what the programs
# would show and writes screenshots of their windows.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build

export QUVIX_BUILD="$PWD/build"
export QUVIX_DEMO_DIR="${QUVIX_DEMO_DIR:-$(mktemp -d /tmp/quvix-demo.XXXXXX)}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    export QUVIX_DEMO_DISPLAY=1
else
    export QUVIX_DEMO_DISPLAY=0
    echo "No display found: the programs run off screen and leave screenshots."
fi
mkdir -p "$QUVIX_DEMO_DIR"
echo "Demo files: $QUVIX_DEMO_DIR"

# Each part prepares and starts one program; background jobs it leaves running
# (servers, windows) are waited for here and stopped on exit.
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
export QUVIX_DEMO_WINDOWS="$QUVIX_DEMO_DIR/windows.pid"
: > "$QUVIX_DEMO_WINDOWS"
for part in scripts/demo.d/*.sh; do
    [ -e "$part" ] || continue
    # shellcheck source=/dev/null
    source "$part"
done
if [ "$QUVIX_DEMO_DISPLAY" = 1 ]; then
    while read -r pid; do wait "$pid" 2>/dev/null || true; done < "$QUVIX_DEMO_WINDOWS"
fi
