#!/usr/bin/env bash
# Fails on an include against the direction of the folders:
#   keldra/util < model < db < net < publish < widgets < grid < the programs
#   < bench, fuzz, fixtures (in-memory races for tests and benchmarks) < tests
# and inside Quorlap: service (what the main window offers its windows) < dialog < views
# < wizard < main.
# A folder includes its own headers and those of the folders below it; the two programs
# never include each other's.   includecheck.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
folders=()
for d in keldra quorlink quorlap bench fuzz fixtures tests; do
  [ -d "$d" ] && folders+=("$d")
done
[ ${#folders[@]} -eq 0 ] && exit 0
{ grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' \
  "${folders[@]}" || true; } | awk '
function rank(p) {
  if (p ~ /^keldra\/util\//) return 0
  if (p ~ /^keldra\/model\//) return 1
  if (p ~ /^keldra\/db\//) return 2
  if (p ~ /^keldra\/net\//) return 3
  if (p ~ /^keldra\/publish\//) return 4
  if (p ~ /^keldra\/widgets\//) return 5
  if (p ~ /^keldra\//) return 6
  if (p ~ /^quorlap\/service\//) return 7.1
  if (p ~ /^quorlap\/dialog\//) return 7.2
  if (p ~ /^quorlap\/views\//) return 7.3
  if (p ~ /^quorlap\/wizard\//) return 7.4
  if (p ~ /^(quorlink|quorlap)\//) return 7
  if (p ~ /^(bench|fuzz|fixtures)\//) return 8
  if (p ~ /^tests\//) return 9
  return -1
}
{
  split($0, parts, ":")
  file = parts[1]
  header = $0
  sub(/^[^"]*"/, "", header)
  sub(/".*$/, "", header)
  to = rank(header)
  if (to < 0) next
  from = rank(file)
  split(file, f, "/"); split(header, h, "/")
  # A folder of Quorlap that is none of the ranked ones (main) sits on top of them.
  if (from == 7 && f[1] == "quorlap") from = 7.5
  if (to == 7 && h[1] == "quorlap") to = 7.5
  if (to > from || (int(from) == 7 && int(to) == 7 && f[1] != h[1])) {
    print file ":" parts[2] ": includes " header ", which sits above it" > "/dev/stderr"
    bad = 1
  }
}
END { exit bad }'
