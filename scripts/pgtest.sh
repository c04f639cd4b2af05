#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for one test run.
#   pgtest.sh start STATEDIR   creates and starts it, loads the delivered database as
#                              the template of the tests' databases, writes STATEDIR/env
#   pgtest.sh stop STATEDIR    stops it and removes its files
#   pgtest.sh halt STATEDIR    stops the server and keeps its files, as a server that goes away
#   pgtest.sh resume STATEDIR  starts a halted server again
# The cluster lives in a private folder under /tmp and listens only on a socket there,
# so several runs on one machine never clash.
set -euo pipefail
PG_WAIT_SECONDS=${PG_WAIT_SECONDS:-600}
source "$(dirname "$0")/pglib.sh"

cmd=${1:-}
state=${2:-}
usage="usage: $0 start|stop|halt|resume STATEDIR"
[ -n "$cmd" ] && [ -n "$state" ] || { echo "$usage" >&2; exit 2; }
envfile=$state/env
TEMPLATE=keldra_delivered
PORT=55432

stop_cluster() {
  [ -f "$envfile" ] || return 0
  # shellcheck disable=SC1090
  source "$envfile"
  if pg_running "$KELDRA_PGTEST_ROOT/data"; then pg_stop "$KELDRA_PGTEST_ROOT/data" || true; fi
  case "$KELDRA_PGTEST_ROOT" in
    /tmp/keldra-pgtest.*) rm -rf "$KELDRA_PGTEST_ROOT" ;;
  esac
  rm -f "$envfile"
}

case "$cmd" in
  start)
    mkdir -p "$state"
    stop_cluster
    root=$(mktemp -d /tmp/keldra-pgtest.XXXXXX)
    chmod 755 "$root"
    [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$root"
    pg_init test "$root/data" "$root/sock" "$PORT" "" \
      "fsync = off" "synchronous_commit = off" "full_page_writes = off" "shared_buffers = 32MB"
    if ! pg_start "$root/data" "$root/server.log"; then
      cat "$root/server.log" >&2 || true
      exit 1
    fi
    {
      echo "KELDRA_PGTEST_ROOT=$root"
      echo "KELDRA_PGTEST_HOST=$root/sock"
      echo "KELDRA_PGTEST_PORT=$PORT"
      echo "KELDRA_PGTEST_TEMPLATE=$TEMPLATE"
    } >"$envfile"
    pg_create_delivered "$root/sock" "$PORT" "$TEMPLATE"
    pg_psql "$root/sock" "$PORT" postgres -c "ALTER DATABASE $TEMPLATE IS_TEMPLATE true"
    echo "test cluster running: $root (socket $root/sock, port $PORT)"
    ;;
  stop)
    stop_cluster
    ;;
  halt | resume)
    # shellcheck disable=SC1090
    source "$envfile"
    if [ "$cmd" = halt ]; then
      pg_stop "$KELDRA_PGTEST_ROOT/data"
    else
      pg_start "$KELDRA_PGTEST_ROOT/data" "$KELDRA_PGTEST_ROOT/server.log"
    fi
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
