#!/usr/bin/env bash
# Writes the delivered car-rotation templates (TYPE 'GP' of DBA.TEMPLATE): data/TEMPLATE.txt,
# which "Import Mall" loads, and the same rows in the delivered database, data/passing.sql.
#   scripts/rotationtemplates.sh          write both files
#   scripts/rotationtemplates.sh --check  exit 1 when either file differs from the rule
#
# A template is for t drivers and c cars per heat: a rental heat race of three rounds of
# k = ceil(t / c) heats, every driver once in each round, the heats of a round one driver apart
# at most. Fields of 2 to 60 drivers are written out, with c from 2 to the field (15 at most,
# the seat columns); fields of 61 to 120 are made of those (HEAT 0).
#
# The drivers fill a grid of k rows (the heats of round 1) and ceil(t / k) columns, the last
# column short when the heats differ in size. A driver of row i and column j drives in round 2
# in heat (i + j) mod k, in round 3 in heat (i + f(j)) mod k, f being the shift of a small family
# that leaves fewest pairs of drivers together in all three rounds, then in two. So every heat
# holds one driver of each column, and the column gives the seat: the start position and car,
# moved on a third of the seats each round, so that with three cars or more a driver has
# another car (and another part of the grid) each round. A heat without a driver of the short
# column leaves that seat empty (0). DRIVER is the seats of the heat.
#
# A row: TEMPLATE (t), HEAT (1..3k, or 0 for a field made of parts), DRIVER, CAR (c), TYPE, then
# columns "1" to "15": the driver (1..t) in that seat, 0 for an empty seat, \N past the seats;
# a HEAT 0 row lists the parts' fields instead. In the file also EDITED, empty, as the import
# reads every column of the table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
check=0
[[ ${1:-} == --check ]] && check=1

rows() {
  awk -v DIRECT=60 '
  function ceil_div(a, b) { return int((a + b - 1) / b) }

  # Heat of the driver in cell (i, j) in the third round with shift rule (b, d, m).
  function third(i, j, b, d, m, k) { return (i + b * j + d * int(j / m)) % k }

  # Pairs of drivers in one cell: the cells key the heats of the rounds counted.
  function same_pairs(counts,    key, n, sum) {
    sum = 0
    for (key in counts) { n = counts[key]; sum += n * (n - 1) / 2 }
    return sum
  }

  # Turns the heat numbers of a round (cur) on so that its first heat shares fewest drivers
  # with the last heat of the round before (prev).
  function renumber(prev, cur, n, k,    e, d, ov, best, bestov) {
    best = 0; bestov = -1
    for (e = 0; e < k; e++) {
      ov = 0
      for (d = 1; d <= n; d++) if (prev[d] == k - 1 && (cur[d] + e) % k == 0) ov++
      if (bestov < 0 || ov < bestov) { bestov = ov; best = e }
    }
    for (d = 1; d <= n; d++) cur[d] = (cur[d] + best) % k
  }

  # Three or four drivers in heats of two: each pair of them meets once (with three drivers
  # one sits alone each round), and with three cars each driver has each car once.
  function pairs(t, c, S,    heats, seats, h, u, line, v) {
    if (S == 3) heats = "1 2 0 3 4 0 2 0 4 0 1 3 4 0 1 0 3 2"
    else heats = "1 2 3 4 4 2 1 3 4 1 2 3"
    split(heats, seats, " ")
    for (h = 0; h < 6; h++) {
      line = t OFS (h + 1) OFS S OFS c OFS "GP"
      for (u = 0; u < 15; u++) {
        v = u < S ? seats[h * S + u + 1] : "\\N"
        line = line OFS (v == t + 1 ? 0 : v)
      }
      print line OFS "\\N"
    }
  }

  function direct(t, c,    k, Q, q, r, S, n, i, j, d, b, dd, m, ms, best3, best2, cost3, cost2,
                  bb, bd, bm, c13, c23, c123, heat, o, p, R, line, u, seat) {
    k = ceil_div(t, c); Q = ceil_div(t, k); q = int(t / k); r = t - k * q
    S = Q
    if (S < 3 && c >= 3) S = 3
    if (k == 2 && Q == 2) return pairs(t, c, S)
    n = 0
    for (i = 0; i < k; i++)
      for (j = 0; j < ((r == 0 || i < r) ? Q : Q - 1); j++) { n++; row[n] = i; col[n] = j }
    for (d = 1; d <= n; d++) { h1[d] = row[d]; h2[d] = (row[d] + col[d]) % k }
    # The third round: the shift rule that leaves fewest pairs together in all three rounds,
    # then fewest together twice.
    bb = 0; bd = 0; bm = 2; best3 = -1
    ms[1] = 2; ms[2] = (k > 2 ? k : 2)
    for (m = 1; m <= 2; m++)
      for (b = 0; b < 4; b++)
        for (dd = 0; dd < 4; dd++) {
          delete c13; delete c23; delete c123
          for (d = 1; d <= n; d++) {
            heat = third(row[d], col[d], b, dd, ms[m], k)
            c13[h1[d] SUBSEP heat]++; c23[h2[d] SUBSEP heat]++; c123[h1[d] SUBSEP h2[d] SUBSEP heat]++
          }
          cost3 = same_pairs(c123)
          cost2 = same_pairs(c13) + same_pairs(c23) - 2 * cost3
          if (best3 < 0 || cost3 < best3 || (cost3 == best3 && cost2 < best2)) {
            best3 = cost3; best2 = cost2; bb = b; bd = dd; bm = ms[m]
          }
        }
    for (d = 1; d <= n; d++) h3[d] = third(row[d], col[d], bb, bd, bm, k)
    # Number the heats of the later rounds so that the first heat of a round shares fewest
    # drivers with the last heat before it.
    renumber(h1, h2, n, k)
    renumber(h2, h3, n, k)
    # The seat of a driver (start position and car) moves a third of the seats on each round.
    o[0] = 0; o[1] = int(S / 3 + 0.5); o[2] = int(2 * S / 3 + 0.5)
    for (R = 0; R < 3; R++)
      for (p = 0; p < k; p++) {
        for (u = 0; u < S; u++) seat[u] = 0
        for (d = 1; d <= n; d++) {
          heat = (R == 0 ? h1[d] : R == 1 ? h2[d] : h3[d])
          if (heat == p) seat[(col[d] + o[R]) % S] = d
        }
        line = t OFS (R * k + p + 1) OFS S OFS c OFS "GP"
        for (u = 0; u < 15; u++) line = line OFS (u < S ? seat[u] : "\\N")
        print line OFS "\\N"
      }
  }

  # A larger field made of smaller ones (as few as will do) that each keep whole heats of the
  # sizes of the field, the heats and the larger heats spread evenly over the parts.
  function composed(t, c, largest,    k, q, r, P, g, kg, rg, a, ok, total, line, u) {
    k = ceil_div(t, c); q = int(t / k); r = t - k * q
    for (P = ceil_div(t, largest); P <= k; P++) {
      ok = 1; total = 0
      line = t OFS 0 OFS t OFS c OFS "GP"
      for (g = 0; g < P; g++) {
        kg = int(k / P) + (g < k % P)
        rg = int(r / P) + (g < r % P)
        if (rg > kg) rg = kg
        a = kg * q + rg
        total += a
        if (a > largest || a < c || ceil_div(a, c) != kg) ok = 0
        line = line OFS a
      }
      if (total != t) ok = 0
      if (ok && P <= 15) break
    }
    if (!ok || P > 15) { print "no parts for " t " drivers, " c " cars" > "/dev/stderr"; exit 1 }
    for (u = P + 1; u <= 15; u++) line = line OFS "\\N"
    print line OFS "\\N"
  }

  BEGIN {
    OFS = "\t"
    for (t = 2; t <= DIRECT; t++)
      for (c = 2; c <= t && c <= 15; c++) direct(t, c)
    for (t = DIRECT + 1; t <= 2 * DIRECT; t++)
      for (c = 2; c <= 15; c++) composed(t, c, DIRECT)
  }
  '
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
