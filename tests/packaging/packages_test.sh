#!/usr/bin/env bash
# Packs this build tree as a release would (the two Debian packages and the portable install folder) and
# meets the results as a user does: what each one holds, that the desktop entry and the AppStream file
# validate, that the client from the .deb and the one from the portable folder start and paint their first
# frame, and that the packaged stand-in starts and answers.
#   packages_test.sh <build dir> [cpack]
set -uo pipefail
build="$(cd "$1" && pwd)"
cpack="${2:-cpack}"
app_id=com.quenvo.VornaluxStudio
marker=vornalux-install-folder
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
arch="$(dpkg --print-architecture)"

tmp="$(mktemp -d)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- Build the packages -------------------------------------------------------------------------------------
for generator in DEB ZIP; do
  if ! "$cpack" --config "$build/CPackConfig.cmake" -G "$generator" -B "$tmp/out" >"$tmp/cpack-$generator.log" 2>&1; then
    cat "$tmp/cpack-$generator.log"
    echo "FAIL: cpack -G $generator"
    exit 1
  fi
done
client_deb="$tmp/out/vornalux-studio_${version}_${arch}.deb"
service_deb="$tmp/out/vornalux-service_${version}_${arch}.deb"
top="vornalux-studio-$version-linux-$(uname -m)"
zip="$tmp/out/$top.zip"
for f in "$client_deb" "$service_deb" "$zip"; do
  [ -f "$f" ] || { echo "FAIL: missing $(basename "$f"); made: $(ls "$tmp/out")"; exit 1; }
done

# --- What each holds: exactly these files, nothing more ------------------------------------------------------
client_files="$(
  echo usr/bin/vornalux-studio
  echo usr/share/applications/$app_id.desktop
  echo usr/share/metainfo/$app_id.metainfo.xml
  for size in 16 24 32 48 64 128 256 512; do echo "usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"; done
  echo usr/share/icons/hicolor/scalable/apps/$app_id.svg
  echo usr/share/man/man1/vornalux-studio.1.gz
  for doc in README.md changelog.gz copyright; do echo "usr/share/doc/vornalux-studio/$doc"; done
)"
service_files="$(
  echo usr/bin/vornalux-service
  echo usr/lib/systemd/user/vornalux-service.service
  echo usr/share/man/man1/vornalux-service.1.gz
  for doc in README.md changelog.gz copyright; do echo "usr/share/doc/vornalux-service/$doc"; done
)"
# The portable folder is the client's files under one top folder, without /usr, plus the marker.
zip_files="$( { sed "s|^usr/|$top/|" <<<"$client_files"; echo "$top/$marker"; } )"

deb_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }'; }
compare_files() { # label, expected, actual
  local diffs
  diffs="$(diff <(LC_ALL=C sort <<<"$2") <(LC_ALL=C sort <<<"$3"))" || fail "$1 files differ (< expected, > packed):
$diffs"
}
compare_files vornalux-studio.deb "$client_files" "$(deb_files "$client_deb")"
compare_files vornalux-service.deb "$service_files" "$(deb_files "$service_deb")"
compare_files "$top.zip" "$zip_files" "$(unzip -Z1 "$zip" | grep -v '/$')"

# Files owned by root, so an install leaves nothing writable by the packager's user.
for deb in "$client_deb" "$service_deb"; do
  foreign="$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
  [ -z "$foreign" ] || fail "$(basename "$deb"): entries not owned by root/root: $foreign"
done

# --- Control fields: versions, and dependencies read from the binaries ---------------------------------------
check_field() { # deb, field, extended regular expression
  local value
  value="$(dpkg-deb -f "$1" "$2")"
  grep -qE -- "$3" <<<"$value" || fail "$(basename "$1"): $2 is '$value', expected /$3/"
}
for deb in "$client_deb" "$service_deb"; do
  check_field "$deb" Version "^$version\$"
  check_field "$deb" Architecture "^$arch\$"
  check_field "$deb" Maintainer '^[^<]+ <[^@> ]+@[^> ]+>$'
  check_field "$deb" Depends 'libc6 \(>= '
done
check_field "$client_deb" Package '^vornalux-studio$'
check_field "$client_deb" Depends 'libqt6widgets6 \(>= 6'
check_field "$client_deb" Depends 'libqt6keychain1 \(>= '
check_field "$client_deb" Recommends 'fonts-noto-cjk'
check_field "$service_deb" Package '^vornalux-service$'
check_field "$service_deb" Depends 'libsqlite3-0 \(>= '

# --- Unpack into a temporary root and validate what the desktop reads -------------------------------------
root="$tmp/root"
dpkg-deb -x "$client_deb" "$root" && dpkg-deb -x "$service_deb" "$root" || fail "dpkg-deb -x"
desktop="$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
# The installed tree, not the file alone: that also finds the desktop entry the metainfo launches.
appstreamcli validate-tree --no-net --strict "$root" >"$tmp/appstream.log" 2>&1 ||
  fail "appstreamcli validate-tree: $(cat "$tmp/appstream.log")"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry's icon '$icon' is not installed"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
[ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry runs '$exec_name', which the package does not install"
unit_exec="$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$root/usr/lib/systemd/user/vornalux-service.service")"
[ -x "$root$unit_exec" ] || fail "the user unit starts '$unit_exec', which the package does not install"
for bin in "$root/usr/bin/vornalux-studio" "$root/usr/bin/vornalux-service"; do
  if ldd "$bin" | grep -q 'not found'; then fail "$(basename "$bin") misses libraries: $(ldd "$bin" | grep 'not found')"; fi
done

# --- The distribution's hardening on both packaged programs -------------------------------------------------
if ! command -v hardening-check >/dev/null; then
  fail "hardening-check is missing (package devscripts; scripts/setup installs it)"
else
  checks=()
  # Fortified calls need the optimiser: packages from an unoptimised tree are checked without them.
  build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
  case "$build_type" in Release | RelWithDebInfo | MinSizeRel) ;; *) checks+=(--nofortify) ;; esac
  # A program is marked for control-flow protection only when every object linked into it is, the C
  # start-up files included; Debian 12's are not, so there the check is that our own code carries the
  # branch-target instructions that -fcf-protection emits.
  # (The check reads x86 notes; elsewhere it does not apply.)
  crt="$(${CXX:-c++} -print-file-name=Scrt1.o)"
  if [ "$(uname -m)" != x86_64 ]; then
    checks+=(--nocfprotection)
  elif ! readelf -n "$crt" 2>/dev/null | grep -q 'x86 feature: IBT'; then
    checks+=(--nocfprotection)
    for bin in "$root/usr/bin/vornalux-studio" "$root/usr/bin/vornalux-service"; do
      objdump -d "$bin" | grep -c endbr64 >/dev/null || fail "$(basename "$bin") was built without control-flow protection"
    done
  fi
  for bin in "$root/usr/bin/vornalux-studio" "$root/usr/bin/vornalux-service"; do
    hardening-check "${checks[@]}" "$bin" >"$tmp/hardening.log" 2>&1 ||
      fail "hardening-check $(basename "$bin"): $(cat "$tmp/hardening.log")"
  done
fi

# --- Start the installed client and the portable one until their first frame ------------------------------
mkdir -p "$tmp/run" && chmod 700 "$tmp/run"
first_frame() { # label, program
  local out rc
  # A clean environment with its own home: nothing of the developer's preferences or keychain is read or written.
  out="$(cd "$tmp" && env -i PATH=/usr/bin:/bin HOME="$tmp/home-$1" XDG_RUNTIME_DIR="$tmp/run" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen VORNALUX_EXIT_AFTER_FIRST_FRAME=1 timeout 60 "$2" 2>"$tmp/$1.err")"
  rc=$?
  if [ $rc -ne 0 ] || ! grep -qE '^first-frame-ms [0-9]+$' <<<"$out"; then
    fail "$1 client: exit $rc, output '$out', errors: $(tail -n 20 "$tmp/$1.err")"
  fi
}
first_frame deb "$root/usr/bin/vornalux-studio"

mkdir -p "$tmp/portable" && unzip -q "$zip" -d "$tmp/portable" || fail "unzip"
grep -q "install folder" "$tmp/portable/$top/$marker" 2>/dev/null || fail "the marker does not say what the folder is"
grep -qx "version=$version" "$tmp/portable/$top/$marker" 2>/dev/null || fail "the marker does not name version $version"
first_frame portable "$tmp/portable/$top/bin/vornalux-studio"

# --- Start the packaged stand-in and ask it for its health --------------------------------------------------
env -i PATH=/usr/bin:/bin HOME="$tmp/home-service" XDG_RUNTIME_DIR="$tmp/run" \
  "$root/usr/bin/vornalux-service" --port 0 --data-dir "$tmp/service-data" >"$tmp/service.out" 2>"$tmp/service.err" &
service_pid=$!
port=""
for _ in $(seq 1 300); do
  port="$(sed -n 's|.*ready on http://127\.0\.0\.1:\([0-9]*\)/api.*|\1|p' "$tmp/service.out")"
  [ -n "$port" ] || ! kill -0 "$service_pid" 2>/dev/null && break
  sleep 0.05
done
if [ -z "$port" ]; then
  fail "the packaged stand-in did not start: $(cat "$tmp/service.out" "$tmp/service.err")"
elif ! curl -fsS --max-time 10 "http://127.0.0.1:$port/api/health" >"$tmp/health.json"; then
  fail "the packaged stand-in does not answer its health check"
fi

if [ $failures -ne 0 ]; then
  echo "$failures packaging check(s) failed"
  exit 1
fi
echo "packages built and checked: $(cd "$tmp/out" && ls ./*.deb ./*.zip | tr '\n' ' ')"
