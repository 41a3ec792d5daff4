#!/usr/bin/env bash
# Resident memory of the client at rest on the dashboard, signed in against a local stand-in service.
#
#   bench/ui_startup/dashboard_rss.sh [path/to/vornalux-studio] [path/to/vornalux-service] [settle-seconds]
#
# Signs a phone in on the stand-in with curl, hands the account session to the client through the legacy
# preference key (headless machines have no keychain), starts the client offscreen, waits until it has
# restored the session and shown the dashboard, then reads VmRSS. Also saves the window as dashboard.png
# next to the numbers, so you can see what was measured.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# The stand-in, curl and the client share one loopback-only network namespace: nothing leaves the machine.
if [ -z "${VORNALUX_IN_LOOPBACK_ONLY:-}" ]; then
  VORNALUX_IN_LOOPBACK_ONLY=1 exec "$root/scripts/loopback-only" "$0" "$@"
fi
client="${1:-$root/build/release/src/app/vornalux-studio}"
service="${2:-$root/build/release/service/vornalux-service}"
settle="${3:-6}"
[ -x "$client" ] || { echo "no client at $client" >&2; exit 2; }
[ -x "$service" ] || { echo "no service at $service" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 2; }

tmp="$(mktemp -d)"
out="${VORNALUX_BENCH_OUTPUT:-$tmp}"
mkdir -p "$out"
service_pid=""
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT

port=$(( 20000 + RANDOM % 20000 ))
"$service" --port "$port" --data-dir "$tmp/service" --sms-code 123456 --render-delay-ms 0 >"$tmp/service.log" 2>&1 &
service_pid=$!
base="http://127.0.0.1:$port/api"
for _ in $(seq 50); do curl -fs "$base/health" >/dev/null 2>&1 && break; sleep 0.1; done

device="bench-$(date +%s)"
curl -fs -H 'X-Vornalux-Client: desktop' -H 'Content-Type: application/json' \
  -d "{\"phone_number\":\"13800138000\",\"device_id\":\"$device\",\"platform\":\"linux\"}" \
  "$base/account/auth/phone/start" >/dev/null
session=$(curl -fs -H 'X-Vornalux-Client: desktop' -H 'Content-Type: application/json' \
  -d "{\"phone_number\":\"13800138000\",\"code\":\"123456\",\"device_id\":\"$device\",\"device_name\":\"bench\",\"platform\":\"linux\"}" \
  "$base/account/auth/phone/verify")

export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
mkdir -p "$XDG_CONFIG_HOME/Quenvo" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
escaped=$(printf '%s' "$session" | sed 's/\\/\\\\/g; s/"/\\"/g')
{
  echo "[General]"
  echo "vornalux_server_base_url=$base"
  echo "vornalux_device_id_fallback=$device"
  echo "quenvo_account_session_fallback=\"$escaped\""
} >"$XDG_CONFIG_HOME/Quenvo/VornaluxStudio.conf"

VORNALUX_SCREENSHOT="$out/dashboard.png" VORNALUX_SCREENSHOT_DELAY_MS=$(( (settle + 2) * 1000 )) \
  "$client" >"$tmp/client.out" 2>"$tmp/client.err" &
client_pid=$!
sleep "$settle"
rss_kb=$(awk '/^VmRSS/ {print $2}' "/proc/$client_pid/status")
wait "$client_pid" || true
last=$(awk -F= '/^vornalux_last_route/ {print $2}' "$XDG_CONFIG_HOME/Quenvo/VornaluxStudio.conf")
echo "route shown:               ${last:-<none: still on the sign-in screen>}"
echo "resident at rest (MiB):    $(awk -v k="$rss_kb" 'BEGIN {printf "%.1f", k/1024}')"
echo "window saved as:           $out/dashboard.png"
