#!/usr/bin/env bash
# Starts the system on this machine: installs what is missing, builds, creates and starts the
# private database server with the delivered database, points QUORLAP.INI at it and starts
# Quorlink, then Quorlap. Safe to run again: every step that is done already is skipped.
#   scripts/run.sh [--simulate] [DATABASE_NAME]     (default PASSING)
#   scripts/run.sh --race-admin NAME PASSWORD [DATABASE_NAME]
#   scripts/run.sh --quorlink [--simulate] [DATABASE_NAME]
# --simulate: Quorlink is its own decoder; simulated cars drive laps into the database. It runs
# with a configuration folder of its own ("simulation" in the usual one), so the real decoder
# settings stay as they are.
# --race-admin: makes (or re-passwords) a race administrator who can log on to Quorlap, then ends.
# --quorlink: starts Quorlink alone again, for a Quorlap that still runs; closing that Quorlap
# ends this Quorlink too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/inilib.sh
source scripts/pglib.sh
simulate=
admin=
alone=
if [ "${1:-}" = --quorlink ]; then
  alone=1
  shift
fi
if [ "${1:-}" = --simulate ]; then
  simulate=--simulate
  shift
elif [ "${1:-}" = --race-admin ] && [ -z "$alone" ]; then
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
# source tree; Quorlink first, so that Quorlap finds it. Closing Quorlap ends Quorlink too: the
# one started here, or the one that "--quorlink" started in its place, by the process id kept
# in the configuration folder.
bin=$(cd "$BUILD_DIR" && pwd)
cd "$config"
pidfile=$config/Quorlink.pid
# The Quorlink of the kept process id; empty when it ended (its id may belong to another program).
running_quorlink() {
  local pid
  pid=$(cat "$pidfile" 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Quorlink ]; then
    echo "$pid"
  fi
}
if [ -n "$alone" ] && [ -n "$(running_quorlink)" ]; then
  echo "Quorlink runs already (process $(running_quorlink))" >&2
  exit 1
fi
# A background job of this script would ignore SIGINT: Ctrl+C here closes Quorlink as SIGTERM does.
env --default-signal=INT "$bin/quorlink/Quorlink" $simulate &
link=$!
echo "$link" >"$pidfile"
if [ -n "$alone" ]; then
  wait "$link"
  exit
fi
# SIGTERM closes Quorlink as closing its window does: it stores its queued passings, or writes them
# to its error file, and saves its settings. Only a Quorlink that has not ended after that long is
# ended hard.
stop_seconds=30
stop_quorlink() {
  local pid deadline=$((SECONDS + stop_seconds))
  pid=$(running_quorlink)
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    while [ -n "$(running_quorlink)" ] && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.1
    done
    if [ -n "$(running_quorlink)" ]; then
      echo "Quorlink did not end within $stop_seconds seconds of SIGTERM: ending it hard (SIGKILL)" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$pidfile"
}
trap stop_quorlink EXIT INT TERM
"$bin/quorlap/Quorlap"
