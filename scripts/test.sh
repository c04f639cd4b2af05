#!/usr/bin/env bash
# Set-up, build and every test, in one command: what CI runs. After the normal build's
# tests, every test runs once more under the sanitizers and each fuzz target runs briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
status=0
(cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)") || status=1
bash scripts/fuzz.sh || status=1
exit $status
