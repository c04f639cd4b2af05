#!/usr/bin/env bash
# Starts the system on this machine: installs what is missing, builds, creates and starts the
# private database server with the delivered database, points QUORLAP.INI at it and runs
# Quorlink. Safe to run again: every step that is done already is skipped.
#   scripts/run.sh [--simulate] [DATABASE_NAME]     (default PASSING)
# --simulate: Quorlink is its own decoder; simulated cars drive laps into the database. It runs
# with a configuration folder of its own ("simulation" in the usual one), so the real decoder
# settings stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/inilib.sh
simulate=
if [ "${1:-}" = --simulate ]; then
  simulate=--simulate
  shift
fi
name=${1:-PASSING}
BUILD_DIR=${BUILD_DIR:-build}

bash scripts/setup.sh
BUILD_DIR=$BUILD_DIR bash scripts/build.sh
bash scripts/pgcluster.sh init
bash scripts/pgcluster.sh start
bash scripts/pgcluster.sh createdb "$name"
server=$(bash scripts/pgcluster.sh server)

config=${KELDRA_CONFIG_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/kartiming}
if [ -n "$simulate" ]; then
  config=$config/simulation
  export KELDRA_CONFIG_DIR=$config
fi
mkdir -p "$config"
database_profile "$config" "$server" "$name"
echo "QUORLAP.INI in $config points at $server, database $name"
if [ -n "$simulate" ]; then
  simulation_profile "$config"
  echo "Simulating: laps arrive in table dba.lap of database $name"
fi
exec "$BUILD_DIR/quorlink/Quorlink" $simulate
