#!/usr/bin/env bash
# Writes the delivered car-rotation templates (TYPE 'GP' of DBA.TEMPLATE): data/TEMPLATE.txt,
# which "Import Mall" loads, and the same rows in the delivered database, data/passing.sql.
#   scripts/rotationtemplates.sh          write both files
#   scripts/rotationtemplates.sh --check  exit 1 when either file differs from the rule
#
# A template is for t drivers (2 to 15) and c cars per heat (2 to t). Its heats form three
# rounds of equal count, H = 3 * ceil(t / 3) heats in all. Every driver takes a slot on a
# ring of H slots; the H - t slots left over stay empty and lie as far apart as they can.
# In heat h, car j (0-based) goes to the slot h - j on the ring: so the driver of slot s drives
# car 1 in heat s, car 2 in heat s + 1 and so on, every car once, and a heat never holds a car
# or a driver twice. With t a multiple of 3 every heat seats every car.
#
# A row: TEMPLATE (t), HEAT (1..H), DRIVER and CAR (both c: the seats of the heat), TYPE, then
# columns "1" to "15": the driver (1..t) of car 1..c, 0 for an empty seat, \N past the cars;
# in the file also EDITED, empty, as the import reads every column of the table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
check=0
[[ ${1:-} == --check ]] && check=1

rows() {
  awk 'BEGIN {
    OFS = "\t"
    for (t = 2; t <= 15; t++) {
      H = 3 * int((t + 2) / 3)
      # Empty slots: at most two, half the ring apart, the drivers in the others in order.
      delete driver
      for (s = 0; s < H; s++) driver[s] = 1
      for (p = 0; p < H - t; p++) driver[H - 1 - p * int(H / 2)] = 0
      n = 0
      for (s = 0; s < H; s++) if (driver[s]) driver[s] = ++n
      for (c = 2; c <= t; c++)
        for (h = 0; h < H; h++) {
          line = t OFS (h + 1) OFS c OFS c OFS "GP"
          for (u = 1; u <= 15; u++)
            line = line OFS (u <= c ? driver[(h - (u - 1) + H) % H] : "\\N")
          print line OFS "\\N"  # EDITED: the import stamps it
        }
    }
  }'
}

generated=$(mktemp)
trap 'rm -f "$generated" "$generated.sql"' EXIT
rows >"$generated"

# passing.sql holds the rows as COPY data between its marker line and the end-of-data line.
marker='-- Car-rotation templates, written by scripts/rotationtemplates.sh.'
sql="$root/data/passing.sql"
awk -v marker="$marker" -v rows="$generated" '
  skip && $0 == "\\." { skip = 0; next }
  skip { next }
  $0 == marker {
    print
    print "COPY template (template, heat, driver, car, type, \"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\", \"10\", \"11\", \"12\", \"13\", \"14\", \"15\") FROM stdin;"
    while ((getline line < rows) > 0) { sub(/\t[^\t]*$/, "", line); print line }
    print "\\."
    skip = 1
    next
  }
  { print }' "$sql" >"$generated.sql"
grep -qxF -- "$marker" "$sql" || { echo "no marker line in $sql" >&2; exit 1; }

if ((check)); then
  status=0
  cmp -s "$generated" "$root/data/TEMPLATE.txt" || { echo "data/TEMPLATE.txt is not what the rule writes" >&2; status=1; }
  cmp -s "$generated.sql" "$sql" || { echo "data/passing.sql does not hold the rows the rule writes" >&2; status=1; }
  exit $status
fi
cp "$generated" "$root/data/TEMPLATE.txt"
cp "$generated.sql" "$sql"
