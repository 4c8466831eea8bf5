#!/usr/bin/env bash
# Installs what the build needs, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${QUVIX_TEST_BUILD:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DQUVIX_SANITIZE=ON -DQUVIX_WERROR=ON -DBUILD_TESTING=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
