#!/usr/bin/env bash
# Signed-in start: wall time from exec to the dashboard painted with its data, against a bare Qt Widgets
# window that draws one Chinese text (bench/startup), and the client's peak memory on the way there.
#
#   bench/ui_startup/dashboard_time.sh [build-dir] [runs]      (default: build/release, 15 runs)
#
# Signs a phone in on a local stand-in with curl and hands the account session to the client through the
# legacy preference key (headless machines have no keychain); each run restores that session, creates a
# device session and loads the dashboard (VORNALUX_EXIT_AFTER_DASHBOARD=1 prints "dashboard-ms N" once the
# dashboard is painted with its summary and ends the run). Runs are interleaved with the bare window so
# both see the same machine. Offscreen unless QT_QPA_PLATFORM says otherwise; everything inside one
# loopback-only network namespace.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ -z "${VORNALUX_IN_LOOPBACK_ONLY:-}" ]; then
  VORNALUX_IN_LOOPBACK_ONLY=1 exec "$root/scripts/loopback-only" "$0" "$@"
fi
build="${1:-$root/build/release}"
runs="${2:-15}"
client="$build/src/app/vornalux-studio"
bare="$build/bench/startup/bench_bare_window"
service="$build/service/vornalux-service"
for program in "$client" "$bare" "$service"; do
  [ -x "$program" ] || { echo "missing $program (build the release preset first)" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 2; }

tmp="$(mktemp -d)"
service_pid=""
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT

port=$(( 20000 + RANDOM % 20000 ))
"$service" --port "$port" --data-dir "$tmp/service" --sms-code 123456 --render-delay-ms 0 >"$tmp/service.log" 2>&1 &
service_pid=$!
base="http://127.0.0.1:$port/api"
for _ in $(seq 50); do curl -fs "$base/health" >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$tmp/home" "$tmp/run" && chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$XDG_CONFIG_HOME/Quenvo"

profiles=0
# Without a keychain the client keeps the refreshed session in memory only, and the service rotates the
# refresh token on use: every run gets an account session of its own, made before its clock starts.
signed_in_profile() {
  local device="bench-$(date +%s%N)" phone session escaped
  # A phone of its own each time, so that no resend interval of the service gets in the way.
  profiles=$((profiles + 1))
  phone=$(printf '138%08d' "$profiles")
  curl -fs -H 'X-Vornalux-Client: desktop' -H 'Content-Type: application/json' \
    -d "{\"phone_number\":\"$phone\",\"device_id\":\"$device\",\"platform\":\"linux\"}" \
    "$base/account/auth/phone/start" >/dev/null
  session=$(curl -fs -H 'X-Vornalux-Client: desktop' -H 'Content-Type: application/json' \
    -d "{\"phone_number\":\"$phone\",\"code\":\"123456\",\"device_id\":\"$device\",\"device_name\":\"bench\",\"platform\":\"linux\"}" \
    "$base/account/auth/phone/verify")
  escaped=$(printf '%s' "$session" | sed 's/\\/\\\\/g; s/"/\\"/g')
  {
    echo "[General]"
    echo "vornalux_server_base_url=$base"
    echo "vornalux_device_id_fallback=$device"
    echo "quenvo_account_session_fallback=\"$escaped\""
  } >"$XDG_CONFIG_HOME/Quenvo/VornaluxStudio.conf"
}

# Prints "<ms to the line that starts with $1> <peak RSS in KiB>"; the rest of the command line runs.
run_ms() {
  local marker="$1" start frame
  shift
  start=$(date +%s%N)
  frame=$(timeout 60 /usr/bin/time -v -o "$tmp/time.txt" "$@" 2>/dev/null | {
    while IFS= read -r line; do
      case "$line" in "$marker"*) date +%s%N; break ;; esac
    done
    cat >/dev/null
  })
  [ -n "$frame" ] || { echo "no '$marker' line from $*" >&2; exit 1; }
  echo $(((frame - start) / 1000000)) "$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time.txt")"
}

clients=() bares=() client_rss=() bare_rss=()
for _ in $(seq "$runs"); do
  signed_in_profile
  read -r ms kib < <(run_ms dashboard-ms env VORNALUX_EXIT_AFTER_DASHBOARD=1 "$client")
  clients+=("$ms") client_rss+=("$kib")
  read -r ms kib < <(run_ms first-frame-ms "$bare")
  bares+=("$ms") bare_rss+=("$kib")
done
last=$(awk -F= '/^vornalux_last_route/ {print $2}' "$XDG_CONFIG_HOME/Quenvo/VornaluxStudio.conf")

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
c="$(median "${clients[@]}")"
b="$(median "${bares[@]}")"
echo "platform:              $QT_QPA_PLATFORM, $runs runs each, interleaved; route shown: ${last:-<none>}"
echo "to the dashboard with its data, median (ms):  client $c, bare window (first frame) $b"
echo "   client all: ${clients[*]}"
echo "   bare all:   ${bares[*]}"
awk -v c="$c" -v b="$b" 'BEGIN { printf "ratio client / bare:   %.2f\n", c / b }'
echo "peak RSS, median (MiB):  client $(awk -v k="$(median "${client_rss[@]}")" 'BEGIN {printf "%.1f", k/1024}'), bare window $(awk -v k="$(median "${bare_rss[@]}")" 'BEGIN {printf "%.1f", k/1024}')"
