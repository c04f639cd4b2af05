#!/usr/bin/env bash
# Starts the system on this machine: installs what is missing, builds, creates and starts the
# private database server with the delivered database, points QUORLAP.INI at it and runs
# Quorlink. Safe to run again: every step that is done already is skipped.
#   scripts/run.sh [DATABASE_NAME]     (default PASSING)
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-PASSING}
BUILD_DIR=${BUILD_DIR:-build}

bash scripts/setup.sh
BUILD_DIR=$BUILD_DIR bash scripts/build.sh
bash scripts/pgcluster.sh init
bash scripts/pgcluster.sh start
bash scripts/pgcluster.sh createdb "$name"
server=$(bash scripts/pgcluster.sh server)

# Sets KEY=VALUE in [SECTION] of an INI file; names compare without regard to case.
ini_set() {
  local file=$1 section=$2 key=$3 value=$4 tmp
  touch "$file"
  tmp=$(mktemp)
  awk -v s="$section" -v k="$key" -v v="$value" '
    BEGIN { S = tolower(s); K = tolower(k) }
    /^[ \t]*\[/ {
      if (in_s && !done) { print k "=" v; done = 1 }
      name = $0; gsub(/^[ \t]*\[|\][ \t\r]*$/, "", name)
      in_s = (tolower(name) == S); seen = seen || in_s
    }
    in_s && !done && tolower($0) ~ "^[ \t]*" K "[ \t]*=" { print k "=" v; done = 1; next }
    { print }
    END {
      if (!seen) print "[" s "]"
      if (!done) print k "=" v
    }' "$file" >"$tmp"
  cat "$tmp" >"$file"
  rm -f "$tmp"
}

config=${KELDRA_CONFIG_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/kartiming}
mkdir -p "$config"
ini_set "$config/QUORLAP.INI" SETTINGS DATABASE_SERVER "$server"
ini_set "$config/QUORLAP.INI" SETTINGS DATABASE_NAME "$name"
echo "QUORLAP.INI in $config points at $server, database $name"
exec "$BUILD_DIR/quorlink/Quorlink"
