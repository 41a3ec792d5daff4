#!/usr/bin/env bash
# Whole-process start-up of the client against a bare Qt Widgets window that draws one Chinese text: wall
# time from exec to exit, each exiting at its first painted frame, runs interleaved so both see the same
# machine. Prints the medians and their ratio.
#
#   bench/startup/compare.sh [build-dir] [runs]      (default: build/release, 20 runs)
#
# Offscreen unless QT_QPA_PLATFORM says otherwise; a private HOME and no session bus, as on a fresh login
# without a keyring.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
runs="${2:-20}"
client="$build/src/app/vornalux-studio"
bare="$build/bench/startup/bench_bare_window"
for program in "$client" "$bare"; do
  [ -x "$program" ] || { echo "missing $program (build the release preset first)" >&2; exit 2; }
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run" && chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export VORNALUX_EXIT_AFTER_FIRST_FRAME=1
unset DBUS_SESSION_BUS_ADDRESS

wall_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

clients=()
bares=()
for _ in $(seq "$runs"); do
  clients+=("$(wall_ms "$client")")
  bares+=("$(wall_ms "$bare")")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
c="$(median "${clients[@]}")"
b="$(median "${bares[@]}")"
echo "platform:              $QT_QPA_PLATFORM, $runs runs each, interleaved"
echo "client, median (ms):   $c   all: ${clients[*]}"
echo "bare window (ms):      $b   all: ${bares[*]}"
awk -v c="$c" -v b="$b" 'BEGIN { printf "ratio client / bare:   %.2f\n", c / b }'
