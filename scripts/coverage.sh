#!/usr/bin/env bash
# Line coverage of the program's own code (app/, device/, panel/) by the whole
# Linux suite: builds a gcov-instrumented debug tree in build/coverage, runs the
# unit tests and every Linux end-to-end test against it, and prints gcovr's
# summary (the report is kept as build/coverage/coverage.txt).
#
#   scripts/coverage.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"

cmake --preset coverage > /dev/null
cmake --build --preset coverage -j2
find build/coverage -name '*.gcda' -delete
ctest --preset coverage || true

gcovr --root "$root" --filter "$root/app/" --filter "$root/device/" --filter "$root/panel/" \
      --exclude-unreachable-branches --txt build/coverage/coverage.txt --print-summary build/coverage
