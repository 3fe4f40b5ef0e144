#!/bin/bash
# The window's event latency while a large archive extracts, under Xvfb.
# Builds bench/window_latency, makes a 400 MB ZIP of random data (stored) and runs a
# batch on it in the real window: prints the batch time and the longest gap
# between ticks of a 10 ms timer (goal: no gap over 100 ms).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
cmake --build "$build" --target window_latency >/dev/null
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/home"
head -c 400M /dev/urandom >"$work/random.bin"
(cd "$work" && zip -q -0 big.zip random.bin && rm random.bin)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/bin/window_latency" "$work/home" "$work/big.zip" 2>/dev/null
