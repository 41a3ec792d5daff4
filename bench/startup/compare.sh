#!/usr/bin/env bash
# Whole-process start-up of the client against a bare Qt Widgets window that draws one Chinese text: wall
# time from exec (dynamic loading included) to the moment each reports its first painted frame, and, apart,
# to the end of the process. Runs are interleaved so both see the same machine. Prints medians and ratios.
#
#   bench/startup/compare.sh [build-dir] [runs]      (default: build/release, 20 runs)
#
# Offscreen unless QT_QPA_PLATFORM says otherwise; a private HOME and no session bus, as on a fresh login
# without a keyring; the whole comparison inside a loopback-only network namespace (scripts/loopback-only),
# so the client's start-up checks never leave the machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ -z "${VORNALUX_IN_LOOPBACK_ONLY:-}" ]; then
  VORNALUX_IN_LOOPBACK_ONLY=1 exec "$root/scripts/loopback-only" "$0" "$@"
fi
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

# Prints "<ms to the first-frame line> <ms to exit>".
run_ms() {
  local start frame end
  start=$(date +%s%N)
  frame=$("$@" 2>/dev/null | {
    while IFS= read -r line; do
      case "$line" in first-frame-ms*) date +%s%N; break ;; esac
    done
    cat >/dev/null
  })
  end=$(date +%s%N)
  echo $(((frame - start) / 1000000)) $(((end - start) / 1000000))
}

clients=()
bares=()
client_exits=()
bare_exits=()
for _ in $(seq "$runs"); do
  read -r frame total < <(run_ms "$client")
  clients+=("$frame")
  client_exits+=("$total")
  read -r frame total < <(run_ms "$bare")
  bares+=("$frame")
  bare_exits+=("$total")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
c="$(median "${clients[@]}")"
b="$(median "${bares[@]}")"
echo "platform:              $QT_QPA_PLATFORM, $runs runs each, interleaved"
ce="$(median "${client_exits[@]}")"
be="$(median "${bare_exits[@]}")"
echo "to the first frame, median (ms):  client $c, bare window $b"
echo "   client all: ${clients[*]}"
echo "   bare all:   ${bares[*]}"
awk -v c="$c" -v b="$b" 'BEGIN { printf "ratio client / bare, first frame:  %.2f\n", c / b }'
echo "to the end of the process, median (ms):  client $ce, bare window $be"
