#!/usr/bin/env bash
# Starts Quorlink as `scripts/run.sh --simulate` does, against a fresh database of the test
# cluster, and waits until simulated laps are stored.
#   simulate_start_check.sh QUORLINK PGTEST_STATEDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/pglib.sh"
source "$root/scripts/inilib.sh"
quorlink=$1
# shellcheck disable=SC1091
source "$2/env"
sock=$KELDRA_PGTEST_HOST
port=$KELDRA_PGTEST_PORT
db=simulate_check_$$
dir=$(mktemp -d /tmp/keldra-simulate.XXXXXX)
pid=

cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  pg_psql "$sock" "$port" postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# The simulated decoder listens on its protocol's fixed port, so test runs that share this
# machine take turns; the lock goes with the shell and Quorlink when they end.
lock=/tmp/keldra-simulated-decoder.lock
[ -e "$lock" ] || (umask 0 && : >"$lock") 2>/dev/null || true
exec 9<"$lock"
if ! flock -w 900 9; then
  echo "another test run has held the simulated decoder's port for 15 minutes" >&2
  exit 1
fi

pg_psql "$sock" "$port" postgres -c "CREATE DATABASE $db TEMPLATE $KELDRA_PGTEST_TEMPLATE OWNER \"DBA\""
database_profile "$dir" "$sock:$port" "$db"
simulation_profile "$dir"
# A few karts with short laps; the rest of the cars stay in the pits.
for n in $(seq 1 18); do
  ini_set "$dir/QUORLAP.INI" SIMULATE "TRANSPONDERCHECK$n" $((n <= 3))
  ini_set "$dir/QUORLAP.INI" SIMULATE "TRANSPONDER$((3000 + n))" 2000
done

(cd "$dir" && KELDRA_CONFIG_DIR=$dir XDG_RUNTIME_DIR=$dir QT_QPA_PLATFORM=offscreen \
  exec "$quorlink" --simulate >"$dir/quorlink.out" 2>&1) &
pid=$!

laps=0
for _ in $(seq 1 150); do
  laps=$(pg_psql "$sock" "$port" "$db" -tA -c "SELECT count(*) FROM dba.lap WHERE transponder BETWEEN 1 AND 3")
  [ "$laps" -ge 6 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 1
done
if [ "$laps" -lt 6 ]; then
  echo "only $laps simulated laps stored" >&2
  cat "$dir/quorlink.out" "$dir"/*.txt >&2 2>/dev/null || true
  exit 1
fi
# They came over the simulated decoder: every lap has the strength and hits of its record.
pg_psql "$sock" "$port" "$db" -tA -c "SELECT transponder, passingtime, strength, hit FROM dba.lap ORDER BY autoid LIMIT 6"
echo "$laps simulated laps stored"

# SIGTERM, as the start script sends it when the timing program closes, closes Quorlink the way
# closing its window does: it ends by itself, with success. A watchdog ends a Quorlink that hangs.
kill -TERM "$pid"
(sleep 60 && kill -KILL "$pid") >/dev/null 2>&1 &
watchdog=$!
status=0
wait "$pid" || status=$?
pid=
kill "$watchdog" 2>/dev/null || true
if [ "$status" -ne 0 ]; then
  echo "Quorlink ended with status $status after SIGTERM" >&2
  cat "$dir/quorlink.out" >&2 || true
  exit 1
fi
echo "Quorlink closed on SIGTERM"
