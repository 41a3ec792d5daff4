#!/usr/bin/env bash
# The layer check must name every kind of break in a small tree that has one of each, and pass the real tree.
# The tree's features declare what they lean on in their CMakeLists, as the real ones do.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
check="$here/../../scripts/check-layers"
out="$("$check" "$here/bad")"; rc=$?
status=0
[ "$rc" -eq 1 ] || { echo "expected exit 1 on the broken tree, got $rc"; status=1; }
for expected in \
  'core/x/X.cpp:1: core includes shared/w/W.h' \
  'shared/w/W.cpp:1: ui (src/shared) includes features/dash/p/P.h' \
  'shared/w/W.cpp:2: ui (src/shared) includes app/r/R.h' \
  'features/dash/p/P.cpp:3: features includes app/r/R.h' \
  'features/auth/a/A.cpp:1: feature "auth" includes features/dash/p/P.h' \
  'features/settings/presentation/S.cpp:2: feature "settings" includes features/update/presentation/G.h' \
  'features/settings/presentation/S.cpp:3: feature "settings" includes features/dash/application/A.h' \
  'features/settings/presentation/S.cpp:4: feature "settings" includes features/proj/domain/M.h (proj is not a declared' \
  'features/auth/a/A.cpp:1: feature "auth" includes features/dash/p/P.h (dash is not a declared dependency of auth)' \
  'features/studio/CMakeLists.txt: feature "studio" declares a dependency on "update" (studio is leaned on' \
  'features/settings/CMakeLists.txt: feature "settings" declares a dependency on "ghost", which is no feature' \
  'features/orphan: declares no feature'; do
  grep -qF -- "$expected" <<<"$out" || { echo "missing: $expected"; status=1; }
done
# A cycle is named from whichever of its features the search met first.
for cycle in 'dash -> proj|proj -> dash' 'auth -> dash|dash -> auth'; do
  grep -qE -- "features form a cycle: ($cycle)" <<<"$out" || { echo "missing cycle: $cycle"; status=1; }
done
# Includes downwards (app → ui → core, a feature → studio) are fine.
# So is a declared dependency's code, application/ included (settings reads the update controller), and a
# declaration spread over lines (dash leans on proj and auth).
if grep -qE '^(app/r/R.cpp|features/proj/p/P.cpp:2|features/studio/d|features/settings/presentation/S.cpp:1|features/dash/p/P.cpp:[12]|features/orphan/o)' <<<"$out"; then
  echo "flagged an allowed include:"; echo "$out"; status=1
fi
"$check" "$here/../../src" || { echo "the real tree breaks its layers"; status=1; }
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
