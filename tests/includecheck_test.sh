#!/usr/bin/env bash
# The include check on small trees: each case is one file with one include, and whether the
# check must accept it.
set -euo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/scripts/includecheck.sh
failed=0
while read -r file header expected; do
  tree=$(mktemp -d)
  mkdir -p "$tree/$(dirname "$file")"
  printf '#pragma once\n#include <QString>\n  #  include "%s"\n' "$header" >"$tree/$file"
  if bash "$check" "$tree" 2>/dev/null; then got=accepted; else got=refused; fi
  rm -rf "$tree"
  if [ "$got" != "$expected" ]; then
    echo "$file including $header: $got, expected $expected" >&2
    failed=1
  fi
done <<'CASES'
keldra/util/a.h keldra/util/b.h accepted
keldra/util/a.h keldra/model/b.h refused
keldra/model/a.cpp keldra/util/b.h accepted
keldra/model/a.cpp keldra/db/b.h refused
keldra/db/a.cpp keldra/model/b.h accepted
keldra/db/a.cpp keldra/net/b.h refused
keldra/net/a.cpp keldra/publish/b.h refused
keldra/publish/a.cpp keldra/net/b.h accepted
keldra/util/a.cpp keldra/widgets/b.h refused
keldra/net/a.cpp keldra/grid/b.h refused
keldra/widgets/a.cpp keldra/grid/b.h refused
keldra/grid/a.h keldra/widgets/b.h accepted
keldra/db/a.cpp quorlink/b.h refused
quorlink/a.cpp keldra/grid/b.h accepted
quorlink/a.cpp quorlap/main/b.h refused
quorlap/main/a.cpp quorlink/b.h refused
quorlap/main/a.cpp quorlap/wizard/b.h accepted
quorlap/wizard/a.cpp quorlap/views/b.h accepted
quorlap/views/a.cpp quorlap/dialog/b.h accepted
quorlap/dialog/a.cpp quorlap/service/b.h accepted
quorlap/service/a.cpp quorlap/service/b.h accepted
quorlap/views/a.cpp quorlap/main/b.h refused
quorlap/wizard/a.cpp quorlap/main/b.h refused
quorlap/dialog/a.cpp quorlap/views/b.h refused
quorlap/views/a.cpp quorlap/wizard/b.h refused
quorlap/service/a.cpp quorlap/dialog/b.h refused
quorlap/service/a.cpp quorlink/b.h refused
quorlink/a.cpp quorlap/service/b.h refused
bench/a.cpp tests/model/b.h refused
fuzz/a.cpp tests/support/b.h refused
bench/a.cpp quorlink/b.h accepted
bench/a.cpp fixtures/b.h accepted
fixtures/a.h tests/model/b.h refused
tests/db/a.cpp quorlap/main/b.h accepted
tests/db/a.cpp bench/b.h accepted
CASES
exit $failed
