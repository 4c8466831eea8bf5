#!/usr/bin/env bash
# Installs what the build needs, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them through ctest. With clang at hand it first
# builds the fuzz targets (fuzz/) in a build of their own; their fixed runs are tests of
# the test build then. Last, the Windows build, and its installer under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The sources keep the committed format (.clang-format).
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
# The documents' links lead to files and headings that exist.
scripts/check-doc-links.py
# Compiled objects are cached outside the checkout (ccache, keyed on paths relative to
# it), so a fresh clone builds only what changed.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
build=${QUVIX_TEST_BUILD:-build-test}
fuzz_build=${QUVIX_FUZZ_BUILD:-build-fuzz}
fuzz_targets=
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
    CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DQUVIX_FUZZ=ON -DQUVIX_WERROR=ON "${launcher[@]}"
    cmake --build "$fuzz_build"
    fuzz_targets="$(cd "$fuzz_build" && pwd)/fuzz"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DQUVIX_SANITIZE=ON -DQUVIX_WERROR=ON -DBUILD_TESTING=ON \
      -DQUVIX_FUZZ_TARGETS="$fuzz_targets" "${launcher[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The Windows programs and their tests, cross-built, the zip and the installer; the
# tests and the installer's run under Wine. The first run on a machine builds the Windows
# dependencies into a cache outside the checkout (docs/windows.md).
./scripts/build-windows.sh
# The tests' Wine prefix, made once before any test starts: made by the first tests
# themselves, its start-up could leave a test's run waiting until its time-out.
deps=$(scripts/windows-deps.sh 2>/dev/null)
(cd build-windows/cross && ../../tests/wine/wine-run.sh "$deps" cmd /c exit) </dev/null >/dev/null 2>&1 || true
ctest --test-dir build-windows/cross --output-on-failure -j 2
