#!/usr/bin/env bash
# Compressed tarballs against bsdtar, in one run on one machine: gzip, bzip2 and xz,
# each with everything under one top-level folder and with several top-level items,
# extracted by `tarrabel x --to` with the pre-scan on and the automatic own folder.
#   bench/tarball_bench.sh [build/bin] [MB of files, default 64]
# Needs: apt-get install libarchive-tools bc xz-utils bzip2 gzip
# Prints a Markdown table of seconds (best of RUNS, default 7) and ratios.
set -euo pipefail
# Runs per measurement, the shortest kept: timings of a few tens of milliseconds need several.
RUNS="${RUNS:-7}"
BIN="$(cd "${1:-$(dirname "$0")/../build/bin}" && pwd)"
MB="${2:-64}"
WORK="$(mktemp -d /tmp/tarrabel-tarball-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export TARRABEL_HOME="$WORK/home"
mkdir -p "$TARRABEL_HOME"
# Pre-scan on (the key turns it off with 1), own folder decided per archive.
printf '[GENERAL]\nPreScan=0\n[EXTRACT_NORMAL]\nFileNameFolder=0\nOverWrite=0\n' > "$TARRABEL_HOME/KespArc.ini"

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

echo "Preparing $MB MB of files ..." >&2
# Half text, half incompressible data, in folders of 1 MB files.
python3 - "$WORK/tree/pkg" "$MB" <<'PY'
import os, random, sys
root, mb = sys.argv[1], int(sys.argv[2]); rnd = random.Random(2)
for i in range(mb):
    d = f"{root}/dir{i % 8}"
    os.makedirs(d, exist_ok=True)
    with open(f"{d}/f{i:03}.bin", "wb") as out:
        if i % 2:
            out.write(os.urandom(1 << 20))
        else:
            line = (" ".join(str(rnd.random()) for _ in range(20)) + "\n").encode()
            out.write((line * ((1 << 20) // len(line) + 1))[: 1 << 20])
PY
for kind in gz bz2 xz; do
  case $kind in gz) f=-z ;; bz2) f=-j ;; xz) f=-J ;; esac
  tar -c $f -f "$WORK/one-folder.tar.$kind" -C "$WORK/tree" pkg       # everything under pkg/
  tar -c $f -f "$WORK/several.tar.$kind" -C "$WORK/tree/pkg" .         # dir0 ... dir7 at the top
done

rows=""
worst=0
for kind in gz bz2 xz; do
  for layout in one-folder several; do
    archive="$WORK/$layout.tar.$kind"
    echo "$layout.tar.$kind ..." >&2
    t_ours=$(best_of "$RUNS" "$BIN/tarrabel" x --to "$WORK/out" --yes "$archive")
    t_bsdtar=$(best_of "$RUNS" bsdtar -xf "$archive" -C "$WORK/out")
    r=$(ratio "$t_ours" "$t_bsdtar")
    if [ "$(echo "$r > $worst" | bc)" = 1 ]; then worst=$r; fi
    rows+="| $layout.tar.$kind | $(du -m "$archive" | cut -f1) | $t_ours | $t_bsdtar | $r |"$'\n'
  done
done

cat <<MD
Run on $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -m); $MB MB of files (half text, half random data);
best of $RUNS runs each, seconds; tarrabel x --to with the pre-scan on and the automatic own folder.

| Archive | MB | tarrabel x | bsdtar -xf | ours / bsdtar |
|---|---|---|---|---|
$rows
Slowest ratio: $worst (goal: at most 1.1).
MD
