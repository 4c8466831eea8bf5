#!/usr/bin/env bash
# Writes the export's golden references anew from a test build, for when a change of
# the exported text or page is intended; review what changed with git diff.
#
#   tests/data/export/rewrite-references.sh [BUILD]     (BUILD: build-test by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-test}
cmake --build "$build" --target test_export
mkdir -p "$here/reference"
QUVIX_REWRITE_REFERENCES=1 "$build/tests/readback/test_export" \
    --gtest_filter='ExportGolden.*' >/dev/null
git -C "$here" status --short -- .
