#!/usr/bin/env bash
# One clang build with AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/:
# runs the tests of the library's core (util, model, db, net, publish) and of Quorlink once
# under the sanitizers, then each libFuzzer target for FUZZ_SECONDS (default 15) on a copy
# of its seed corpus. The grid's, the widgets' and the timing program's tests run in the
# normal build only: that keeps the whole test command inside CI's time on two cores.
# FUZZ_TESTS=0 skips the test run; FUZZ_TEST_AREAS names other areas (";"-separated).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-15}
RUN_TESTS=${FUZZ_TESTS:-1}
AREAS=${FUZZ_TEST_AREAS:-"util;model;db;net;publish;quorlink"}
testing=OFF
[ "$RUN_TESTS" = 1 ] && testing=ON
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKELDRA_FUZZ=ON -DKELDRA_QUORLAP=OFF -DBUILD_TESTING=$testing "-DKELDRA_TEST_AREAS=$AREAS" >/dev/null
find "$BUILD_DIR" -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build "$BUILD_DIR" -j "$(nproc)"
# Qt keeps some allocations to the end of the process on purpose: leaks are not reported.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$PWD/scripts/ubsan.supp
export QT_QPA_PLATFORM=offscreen
status=0
if [ "$RUN_TESTS" = 1 ]; then
  echo "tests of $AREAS under the sanitizers"
  (cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)") || status=1
fi
out=$(cd "$BUILD_DIR" && pwd)
for target in "$out"/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  work=$(mktemp -d)
  mkdir "$work/corpus"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/corpus/"
  echo "fuzzing $name for ${SECONDS_EACH}s"
  # The log files the code under test writes land in the scratch folder.
  if ! (cd "$work" && "$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$out/$name-" corpus >"$out/$name.log" 2>&1); then
    echo "fuzz target $name failed; see $out/$name.log"
    tail -30 "$out/$name.log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
