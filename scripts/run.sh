#!/usr/bin/env bash
# Starts the system on this machine: installs what is missing, builds, creates and starts the
# private database server with the delivered database, points QUORLAP.INI at it and starts
# Quorlink, then Quorlap. Safe to run again: every step that is done already is skipped.
#   scripts/run.sh [--simulate] [DATABASE_NAME]     (default PASSING)
#   scripts/run.sh --race-admin NAME PASSWORD [DATABASE_NAME]
# --simulate: Quorlink is its own decoder; simulated cars drive laps into the database. It runs
# with a configuration folder of its own ("simulation" in the usual one), so the real decoder
# settings stay as they are.
# --race-admin: makes (or re-passwords) a race administrator who can log on to Quorlap, then ends.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/inilib.sh
source scripts/pglib.sh
simulate=
admin=
if [ "${1:-}" = --simulate ]; then
  simulate=--simulate
  shift
elif [ "${1:-}" = --race-admin ]; then
  [ $# -ge 3 ] || { echo "usage: $0 --race-admin NAME PASSWORD [DATABASE_NAME]" >&2; exit 2; }
  admin=${2^^}
  password=$3
  shift 3
fi
name=${1:-PASSING}
BUILD_DIR=${BUILD_DIR:-build}

bash scripts/setup.sh
BUILD_DIR=$BUILD_DIR bash scripts/build.sh
bash scripts/pgcluster.sh init
bash scripts/pgcluster.sh start
bash scripts/pgcluster.sh createdb "$name"
server=$(bash scripts/pgcluster.sh server)

if [ -n "$admin" ]; then
  bash scripts/raceadmin.sh "$server" "$name" "$admin" "$password"
  echo "race administrator $admin can log on to Quorlap (database $name)"
  exit 0
fi

config=${KELDRA_CONFIG_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/kartiming}
if [ -n "$simulate" ]; then
  config=$config/simulation
fi
export KELDRA_CONFIG_DIR=$config
mkdir -p "$config"
database_profile "$config" "$server" "$name"
echo "QUORLAP.INI in $config points at $server, database $name"
if [ -n "$simulate" ]; then
  simulation_profile "$config"
  echo "Simulating: laps arrive in table dba.lap of database $name"
fi

# Both programs read the same configuration folder and write their logs there, not into the
# source tree; Quorlink first, so that Quorlap finds it. Closing Quorlap ends Quorlink too.
bin=$(cd "$BUILD_DIR" && pwd)
cd "$config"
"$bin/quorlink/Quorlink" $simulate &
link=$!
trap 'kill "$link" 2>/dev/null || true' EXIT INT TERM
"$bin/quorlap/Quorlap"
