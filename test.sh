#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs ctest. With
# TARRABEL_SANITIZE=1 (set on CI) the tests also run in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
TARRABEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$TARRABEL_ROOT/tools/setup.sh"
tarrabel_install_packages
export QT_QPA_PLATFORM=offscreen
status=0
tarrabel_build "$TARRABEL_ROOT/build"
(cd "$TARRABEL_ROOT/build" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1
if [ "${TARRABEL_SANITIZE:-0}" = "1" ]; then
  tarrabel_build "$TARRABEL_ROOT/build-sanitize" -DTARRABEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  (cd "$TARRABEL_ROOT/build-sanitize" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$(nproc)" "$@") || status=1
fi
exit $status
