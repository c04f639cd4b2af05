# shellcheck shell=bash
# Shell helpers for the programs' INI files; sourced by the scripts that set them up.

# ini_set FILE SECTION KEY VALUE: sets KEY=VALUE in [SECTION]; names compare without regard to case.
ini_set() {
  local file=$1 section=$2 key=$3 value=$4 tmp
  touch "$file"
  tmp=$(mktemp)
  awk -v s="$section" -v k="$key" -v v="$value" '
    BEGIN { S = tolower(s); K = tolower(k) }
    /^[ \t]*\[/ {
      if (in_s && !done) { print k "=" v; done = 1 }
      name = $0; gsub(/^[ \t]*\[|\][ \t\r]*$/, "", name)
      in_s = (tolower(name) == S); seen = seen || in_s
    }
    in_s && !done && tolower($0) ~ "^[ \t]*" K "[ \t]*=" { print k "=" v; done = 1; next }
    { print }
    END {
      if (!seen) print "[" s "]"
      if (!done) print k "=" v
    }' "$file" >"$tmp"
  cat "$tmp" >"$file"
  rm -f "$tmp"
}

# database_profile DIR SERVER NAME: QUORLAP.INI in DIR points the programs at the database.
database_profile() {
  ini_set "$1/QUORLAP.INI" SETTINGS DATABASE_SERVER "$2"
  ini_set "$1/QUORLAP.INI" SETTINGS DATABASE_NAME "$3"
}

# simulation_profile DIR: Quorlink.INI in DIR makes Quorlink its own decoder. The simulated
# cars' records go out of a simulated network decoder on this machine, and the decoder link
# reads them back, so they take the same road as a real decoder's.
simulation_profile() {
  local profile=$1/Quorlink.INI
  ini_set "$profile" System Simulate 1
  ini_set "$profile" System szTCPIP_RS232 TCPIP
  ini_set "$profile" System TCPStaticIp 1
  ini_set "$profile" System IP 127.0.0.1
}
