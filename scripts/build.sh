#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# A configured build tree configures itself again when a CMake file or a source folder changes.
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ -n "${CMAKE_ARGS:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja ${CMAKE_ARGS:-} >/dev/null
fi
# Ninja's automoc step only watches the headers it already knew, so a header gaining
# Q_OBJECT (or a new one) would be missed; let automoc look again when a header is newer than
# the last build.
seen=$BUILD_DIR/headers-seen
if [ ! -f "$seen" ] ||
  [ -n "$(find keldra quorlink quorlap tests fixtures bench fuzz -name '*.h' -newer "$seen" -print -quit)" ]; then
  find "$BUILD_DIR" -path '*_autogen/timestamp' -delete 2>/dev/null || true
fi
# Stamped before building, so that a header saved during the build counts next time.
touch "$seen.new"
cmake --build "$BUILD_DIR" -j "$(nproc)"
mv "$seen.new" "$seen"
