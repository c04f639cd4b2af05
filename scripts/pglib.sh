# Shared functions of the PostgreSQL cluster scripts; sourced, never run.
# The server refuses to run as root, so as root every server command runs as the
# `postgres` system user and the cluster's folders belong to that user.

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
KELDRA_ROOT=${KELDRA_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

# Runs a command as the server's user.
pg_as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# Makes a folder that the server's user owns.
pg_server_dir() {
  mkdir -p "$1"
  if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$1"; fi
  chmod 700 "$1"
}

# pg_init MODE DATA SOCKDIR PORT LISTEN [extra postgresql.conf lines...]
# Creates a cluster whose superuser is "postgres"; every other role logs on with its
# password, which is how the programs log on. MODE "test": the socket folder is private
# to this user and "postgres" needs no password there. MODE "private": the socket is
# open to the programs of every local user, and "postgres" is reachable only by this
# system user and root (peer authentication).
pg_init() {
  local mode=$1 data=$2 sock=$3 port=$4 listen=$5
  shift 5
  pg_server_dir "$data"
  pg_server_dir "$sock"
  pg_as_server "$PG_BIN/initdb" -D "$data" -U postgres -A trust \
    -E UTF8 --locale=C.UTF-8 --no-instructions >/dev/null
  local admin="trust" perms="0700"
  if [ "$mode" = private ]; then
    admin="peer map=admin"
    perms="0777"
    chmod 755 "$sock"
    printf 'admin  root  postgres\nadmin  postgres  postgres\nadmin  %s  postgres\n' "$(id -un)" |
      pg_as_server sh -c "cat > '$data/pg_ident.conf'"
  fi
  {
    echo "# TYPE  DATABASE  USER      ADDRESS        METHOD"
    echo "local   all       postgres                 $admin"
    echo "local   all       all                      scram-sha-256"
    echo "host    all       all       127.0.0.1/32   scram-sha-256"
    echo "host    all       all       ::1/128        scram-sha-256"
  } | pg_as_server sh -c "cat > '$data/pg_hba.conf'"
  {
    echo "port = $port"
    echo "listen_addresses = '$listen'"
    echo "unix_socket_directories = '$sock'"
    echo "unix_socket_permissions = $perms"
    # Error texts are matched by the program (a refused log-on has no SQLSTATE).
    echo "lc_messages = 'C'"
    echo "max_connections = 200"
    # A dead client's session must not keep its log-on blocked.
    echo "tcp_keepalives_idle = 60"
    echo "tcp_keepalives_interval = 10"
    echo "tcp_keepalives_count = 6"
    echo "password_encryption = 'scram-sha-256'"
    for line in "$@"; do echo "$line"; done
  } | pg_as_server sh -c "cat >> '$data/postgresql.conf'"
}

# How long pg_ctl waits for the server to start or stop; the test clusters wait longer, as a
# loaded machine may take minutes.
PG_WAIT_SECONDS=${PG_WAIT_SECONDS:-60}

pg_start() {
  local data=$1 logfile=$2
  pg_as_server "$PG_BIN/pg_ctl" -D "$data" -l "$logfile" -w -t "$PG_WAIT_SECONDS" start >/dev/null
}

pg_stop() {
  local data=$1
  pg_as_server "$PG_BIN/pg_ctl" -D "$data" -m fast -w -t "$PG_WAIT_SECONDS" stop >/dev/null
}

pg_running() {
  local data=$1
  [ -d "$data" ] && pg_as_server "$PG_BIN/pg_ctl" -D "$data" status >/dev/null 2>&1
}

# pg_psql SOCKDIR PORT DB [psql args...]: as the cluster's superuser.
pg_psql() {
  local sock=$1 port=$2 db=$3
  shift 3
  pg_as_server "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -p "$port" -U postgres -d "$db" "$@"
}

# pg_create_delivered SOCKDIR PORT NAME: the delivered database, from data/passing.sql.
pg_create_delivered() {
  local sock=$1 port=$2 name=$3
  pg_psql "$sock" "$port" postgres -v dbname="$name" <"$KELDRA_ROOT/data/passing.sql" >/dev/null
}
