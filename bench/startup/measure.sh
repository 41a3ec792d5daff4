#!/usr/bin/env bash
# Whole-process start-up of the client: milliseconds from launch to the first painted frame, and peak
# memory (maximum resident set size), over several runs. The client prints its first-frame time and exits
# when VORNALUX_EXIT_AFTER_FIRST_FRAME=1.
#
#   bench/startup/measure.sh [path/to/vornalux-studio] [runs]
#
# Runs under xvfb-run when there is no display and xvfb-run exists, else on the offscreen platform. Uses a
# private preferences folder and no keychain session (the client then keeps sessions in memory). Every run
# is inside a loopback-only network namespace (scripts/loopback-only), so the start's health and update
# checks never leave the machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
client="${1:-$root/build/release/src/app/vornalux-studio}"
runs="${2:-10}"
[ -x "$client" ] || { echo "no client at $client (build the release preset first)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" VORNALUX_EXIT_AFTER_FIRST_FRAME=1
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

launcher=()
platform="offscreen"
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] && command -v xvfb-run >/dev/null; then
  launcher=(xvfb-run -a -s "-screen 0 1920x1080x24")
  platform="xcb (xvfb)"
elif [ -n "${DISPLAY:-}" ]; then
  platform="xcb"
else
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi

frames=()
rss=()
walls=()
for i in $(seq "$runs"); do
  "$root/scripts/loopback-only" "${launcher[@]}" /usr/bin/time -v -o "$tmp/time.txt" "$client" \
    >"$tmp/out.txt" 2>"$tmp/err.txt" || {
    echo "run $i failed:" >&2
    cat "$tmp/err.txt" >&2
    exit 1
  }
  frames+=("$(awk '/^first-frame-ms/ {print $2}' "$tmp/out.txt")")
  rss+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time.txt")")
  walls+=("$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$tmp/time.txt")")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
echo "platform:                  $platform"
echo "runs:                      $runs"
echo "first frame (ms), median:  $(median "${frames[@]}")   all: ${frames[*]}"
echo "peak RSS (MiB), median:    $(awk -v k="$(median "${rss[@]}")" 'BEGIN {printf "%.1f", k/1024}')"
echo "wall clock per run:        ${walls[*]}"
