#!/usr/bin/env bash
# Extraction speed and memory against peer tools, in one run on one machine.
#   bench/extract_bench.sh [build/bin]
# Needs the peer tools and helpers it runs:
#   apt-get install zip unzip libarchive-tools dtrx 7zip time bc strace
# Prints a Markdown table of seconds and ratios, and peak memory in MB.
set -euo pipefail
# Runs per measurement, the shortest kept: timings of a few tens of milliseconds need several.
RUNS="${RUNS:-5}"
BIN="$(cd "${1:-$(dirname "$0")/../build/bin}" && pwd)"
WORK="$(mktemp -d /tmp/tarrabel-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export TARRABEL_HOME="$WORK/home"
mkdir -p "$TARRABEL_HOME"

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
peak_mb() {  # peak resident memory of a command, in MB
  rm -rf "$WORK/out"; mkdir -p "$WORK/out"
  /usr/bin/time -f '%M' -o "$WORK/mem" "$@" >/dev/null 2>&1 || true
  echo "$(( $(cat "$WORK/mem") / 1024 ))"
}

echo "Preparing the archives ..." >&2
# 300 small zips, 20 text files of a few KB each.
python3 - "$WORK/small" <<'PY'
import os, random, sys, zipfile
root = sys.argv[1]; os.makedirs(root, exist_ok=True)
rnd = random.Random(1)
words = [ "archive", "extract", "folder", "解凍", "書庫", "list", "batch", "mail", "sound", "option" ]
for a in range(300):
    with zipfile.ZipFile(f"{root}/a{a:03}.zip", "w", zipfile.ZIP_DEFLATED) as z:
        for f in range(20):
            text = " ".join(rnd.choice(words) for _ in range(rnd.randint(400, 900)))
            z.writestr(f"doc{a:03}/file{f:02}.txt", text)
PY
# About 250 MB of files: mixed text and incompressible data.
python3 - "$WORK/big/src" <<'PY'
import os, random, sys
root = sys.argv[1]; rnd = random.Random(2)
for d in range(10):
    os.makedirs(f"{root}/dir{d}", exist_ok=True)
    for f in range(25):
        with open(f"{root}/dir{d}/f{f:02}.bin", "wb") as out:
            if f % 2:
                out.write(os.urandom(1 << 20))
            else:
                line = (" ".join(str(rnd.random()) for _ in range(20)) + "\n").encode()
                out.write(line * ((1 << 20) // len(line) + 1))
PY
(cd "$WORK/big/src" && zip -qr "$WORK/big/large.zip" . && tar -czf "$WORK/big/large.tar.gz" .)
SMALL=("$WORK"/small/*.zip)

prescan() {  # prescan on|off: the [GENERAL] PreScan key (1 turns it off)
  mkdir -p "$TARRABEL_HOME"; printf '[GENERAL]\nPreScan=%s\n' "$([ "$1" = on ] && echo 0 || echo 1)" > "$TARRABEL_HOME/KespArc.ini"
}

echo "Small archives ..." >&2
prescan on
t_ours=$(best_of "$RUNS" "$BIN/tarrabel" x --to "$WORK/out" --yes "${SMALL[@]}")
t_unzip=$(best_of "$RUNS" bash -c 'for f in "$@"; do unzip -qq -o "$f" -d "'"$WORK"'/out/$(basename "$f" .zip)"; done' _ "${SMALL[@]}")
t_bsdtar=$(best_of "$RUNS" bash -c 'for f in "$@"; do d="'"$WORK"'/out/$(basename "$f" .zip)"; mkdir -p "$d"; bsdtar -xf "$f" -C "$d"; done' _ "${SMALL[@]}")
t_dtrx="n/a"  # not installed: left out of the comparison
if command -v dtrx >/dev/null; then
  t_dtrx=$(best_of "$RUNS" bash -c 'cd "'"$WORK"'/out" && dtrx -n --one=here "$@"' _ "${SMALL[@]}")
fi
# System calls of the whole batch (program and components), per extracted file.
syscalls_per_file="n/a"; syscall_rows=""; total="n/a"
if command -v strace >/dev/null; then
  rm -rf "$WORK/out"; mkdir -p "$WORK/out"
  strace -c -f -o "$WORK/strace" "$BIN/tarrabel" x --to "$WORK/out" --yes "${SMALL[@]}" >/dev/null 2>&1 || true
  files=$(find "$WORK/out" -type f | wc -l)
  total=$(awk '$NF == "total" { print $4 }' "$WORK/strace")  # columns: % time, seconds, usecs/call, calls, [errors,] name
  syscalls_per_file=$(printf '%.2f' "$(echo "$total / $files" | bc -l)")
  syscall_rows=$(awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $4, $NF }' "$WORK/strace" | sort -n -r | head -8 |
    awk '{ printf "| %s | %s |\n", $2, $1 }')
fi

echo "Large archives ..." >&2
prescan off
t_zip_off=$(best_of "$RUNS" "$BIN/tarrabel" x --to "$WORK/out" --yes "$WORK/big/large.zip")
prescan on
t_zip_on=$(best_of "$RUNS" "$BIN/tarrabel" x --to "$WORK/out" --yes "$WORK/big/large.zip")
t_zip_bsdtar=$(best_of "$RUNS" bsdtar -xf "$WORK/big/large.zip" -C "$WORK/out")
t_zip_7zz=$(best_of "$RUNS" 7zz x -y -o"$WORK/out" "$WORK/big/large.zip")
prescan off
t_tgz_off=$(best_of "$RUNS" "$BIN/tarrabel" x --to "$WORK/out" --yes "$WORK/big/large.tar.gz")
prescan on
t_tgz_on=$(best_of "$RUNS" "$BIN/tarrabel" x --to "$WORK/out" --yes "$WORK/big/large.tar.gz")
t_tgz_bsdtar=$(best_of "$RUNS" bsdtar -xf "$WORK/big/large.tar.gz" -C "$WORK/out")
t_tgz_7zz=$(best_of "$RUNS" bash -c '7zz x -so "$1" | 7zz x -si -ttar -y -o"$2"' _ "$WORK/big/large.tar.gz" "$WORK/out")
m_zip=$(peak_mb "$BIN/tarrabel" x --to "$WORK/out" --yes "$WORK/big/large.zip")
m_tgz=$(peak_mb "$BIN/tarrabel" x --to "$WORK/out" --yes "$WORK/big/large.tar.gz")

fastest_peer=$(printf '%s\n' "$t_unzip" "$t_bsdtar" "$t_dtrx" | grep -v n/a | sort -g | head -1)
cat <<MD
Run on $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -m); best of $RUNS runs each, seconds.

### 300 small zip archives (20 text files each)

| Tool | Seconds | Peer time / ours |
|---|---|---|
| tarrabel x (pre-scan on) | $t_ours | 1.00 |
| unzip -qq, one process per archive | $t_unzip | $(ratio "$t_unzip" "$t_ours") |
| bsdtar -xf, one process per archive | $t_bsdtar | $(ratio "$t_bsdtar" "$t_ours") |
| dtrx -n | $t_dtrx | $([ "$t_dtrx" = n/a ] && echo n/a || ratio "$t_dtrx" "$t_ours") |

Fastest peer / ours: $(ratio "$fastest_peer" "$t_ours") (goal: at least 4).

System calls of the batch (\`strace -c -f\`), $total in all, per extracted file: $syscalls_per_file (goal: at most 6). The most frequent:

| System call | Calls |
|---|---|
$syscall_rows

### One large archive ($(du -m "$WORK/big/large.zip" | cut -f1) MB zip, $(du -m "$WORK/big/large.tar.gz" | cut -f1) MB tar.gz; 250 MB of files)

| Archive | tarrabel, pre-scan off | tarrabel, pre-scan on | bsdtar -xf | 7zz x | bsdtar / ours (off) | pre-scan cost |
|---|---|---|---|---|---|---|
| zip | $t_zip_off | $t_zip_on | $t_zip_bsdtar | $t_zip_7zz | $(ratio "$t_zip_bsdtar" "$t_zip_off") | $(printf '%.0f' "$(echo "($t_zip_on / $t_zip_off - 1) * 100" | bc -l)") % |
| tar.gz | $t_tgz_off | $t_tgz_on | $t_tgz_bsdtar | $t_tgz_7zz | $(ratio "$t_tgz_bsdtar" "$t_tgz_off") | $(printf '%.0f' "$(echo "($t_tgz_on / $t_tgz_off - 1) * 100" | bc -l)") % |

Peak memory of tarrabel x (pre-scan on): zip $m_zip MB, tar.gz $m_tgz MB (goal: at most 64 MB).
MD
