#!/usr/bin/env bash
# The project's private PostgreSQL cluster for development and a single-PC track office.
#   pgcluster.sh init              create the cluster (once)
#   pgcluster.sh start | stop | status
#   pgcluster.sh createdb [NAME]   create the delivered database (default PASSING) unless it exists
#   pgcluster.sh server            print the DATABASE_SERVER value of the cluster
# Settings (environment): KELDRA_PGDATA (data folder), KELDRA_PGSOCKET (socket folder),
# KELDRA_PGPORT (default 5439), KELDRA_PGLISTEN (TCP addresses, default localhost;
# a track office with several PCs sets the server's address and opens pg_hba.conf).
# The programs find the server through QUORLAP.INI, section SETTINGS:
#   DATABASE_SERVER=<socket folder>:<port>   (or host:port)
#   DATABASE_NAME=PASSING
set -euo pipefail
source "$(dirname "$0")/pglib.sh"

if [ "$(id -u)" -eq 0 ]; then
  base=/var/lib/keldra
else
  base=${XDG_DATA_HOME:-$HOME/.local/share}/keldra
fi
DATA=${KELDRA_PGDATA:-$base/pgdata}
SOCK=${KELDRA_PGSOCKET:-$base/pgsocket}
PORT=${KELDRA_PGPORT:-5439}
LISTEN=${KELDRA_PGLISTEN:-localhost}
LOG=$DATA/server.log

usage() {
  echo "usage: $0 init|start|stop|status|server|createdb [NAME]" >&2
  exit 2
}

case "${1:-}" in
  init)
    if [ -f "$DATA/PG_VERSION" ]; then
      echo "cluster exists: $DATA"
      exit 0
    fi
    mkdir -p "$(dirname "$DATA")"
    [ "$(id -u)" -eq 0 ] && chmod 755 "$(dirname "$DATA")"
    pg_init private "$DATA" "$SOCK" "$PORT" "$LISTEN"
    echo "cluster created: $DATA (socket $SOCK, port $PORT)"
    ;;
  start)
    if pg_running "$DATA"; then
      echo "already running"
    else
      pg_start "$DATA" "$LOG"
      echo "running; QUORLAP.INI [SETTINGS] DATABASE_SERVER=$SOCK:$PORT"
    fi
    ;;
  stop)
    if pg_running "$DATA"; then pg_stop "$DATA"; fi
    ;;
  status)
    if pg_running "$DATA"; then
      echo "running: $DATA (socket $SOCK, port $PORT)"
    else
      echo "stopped: $DATA"
      exit 3
    fi
    ;;
  createdb)
    name=${2:-PASSING}
    if [ "$(pg_psql "$SOCK" "$PORT" postgres -tA -v name="$name" <<<"SELECT 1 FROM pg_database WHERE datname = :'name'")" = 1 ]; then
      echo "database $name exists"
    else
      pg_create_delivered "$SOCK" "$PORT" "$name"
      echo "database $name created"
    fi
    ;;
  server)
    echo "$SOCK:$PORT"
    ;;
  *)
    usage
    ;;
esac
