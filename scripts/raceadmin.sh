#!/usr/bin/env bash
# Makes (or re-passwords) a race administrator who can log on to Quorlap: a log-on role in
# NORMALUSER with a row of the system that makes it a race administrator.
#   raceadmin.sh SERVER DATABASE NAME PASSWORD     (SERVER: socket folder:port, as pgcluster.sh prints)
# The name is upper-cased as the log-on dialog upper-cases it; the password is kept as typed.
set -euo pipefail
source "$(dirname "$0")/pglib.sh"
[ $# -eq 4 ] || { echo "usage: $0 SERVER DATABASE NAME PASSWORD" >&2; exit 2; }
server=$1 name=$2 user=${3^^} password=$4
pg_psql "${server%:*}" "${server##*:}" "$name" -v u="$user" -v p="$password" <<'SQL'
SELECT format('CREATE ROLE %I', :'u') WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'u') \gexec
SELECT format('ALTER ROLE %I LOGIN PASSWORD %L', :'u', :'p') \gexec
SELECT format('GRANT %I TO %I', 'NORMALUSER', :'u') \gexec
UPDATE dba.granteduser SET raceadmin = 1 WHERE granteduser = :'u';
INSERT INTO dba.granteduser (granteduser, raceadmin)
  SELECT :'u', 1 WHERE NOT EXISTS (SELECT 1 FROM dba.granteduser WHERE granteduser = :'u');
SQL
