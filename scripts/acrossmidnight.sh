#!/usr/bin/env bash
# Runs tests of a built tree with the clock of the tests and of their database server set to a
# late hour (23:50 today by default), so that the run crosses midnight:
#   acrossmidnight.sh [-d YYYY-MM-DD] [-t HH:MM:SS] [ctest arguments...]
# e.g. acrossmidnight.sh -t 23:55:00 -R "pgcluster|Test" -j4; -d names the day the clock starts
# on (a Sunday to cross into a Monday, 31 December to cross into a new year). The test cluster
# of the tree is stopped first, so that the run's own cluster starts under the faked clock, and
# stopped again afterwards. BUILD_DIR names the tree (default build). Under the faked clock the
# server never ends a lock wait by lock_timeout, so DbTest.LockedRowFailsAtOnceWhenNonBlocking
# waits until its time limit: leave it out with -E LockedRowFailsAtOnceWhenNonBlocking.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
start=23:50:00
day=$(date +%F)
while [ "${1:-}" = "-t" ] || [ "${1:-}" = "-d" ]; do
  if [ "$1" = "-t" ]; then start=$2; else day=$2; fi
  shift 2
done
command -v faketime >/dev/null || { echo "faketime is missing: bash scripts/setup.sh" >&2; exit 1; }
cd "$BUILD_DIR"
ctest -R pgcluster_stop >/dev/null || true
status=0
# One offset for every process (the tests and the server they start), so that their clocks
# agree; from the late hour the clocks run on at their normal pace.
offset=$(($(date -d "$day $start" +%s) - $(date +%s)))
QT_QPA_PLATFORM=offscreen faketime -f "$(printf %+d "$offset")s" ctest --output-on-failure "$@" || status=$?
ctest -R pgcluster_stop >/dev/null || true
exit $status
