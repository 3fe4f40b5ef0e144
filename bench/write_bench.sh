#!/usr/bin/env bash
# Archive creation speed and size against peer tools, in one run on one machine.
#   bench/write_bench.sh [build]      (the build folder: bin/ and tests/write_driver)
# Needs: apt-get install zip 7zip tar gzip bc
# The tree is made of the machine's own files (headers, documentation, libraries)
# up to TREE_MB megabytes (250 by default); the 7z comparison uses a part of it.
set -euo pipefail
BUILD="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
DRIVER="$BUILD/tests/write_driver"
BIN="$BUILD/bin"
TREE_MB="${TREE_MB:-250}"
SEVENZIP_MB="${SEVENZIP_MB:-40}"
WORK="$(mktemp -d /tmp/tarrabel-wbench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
best_of() {  # best_of N output cmd... : shortest of N runs, the output removed before each
  local n=$1 out=$2; shift 2; local best=""
  for _ in $(seq "$n"); do
    rm -f "$out"; sync
    local t0 t; t0=$(now); "$@" >/dev/null 2>&1; t=$(echo "$(now) - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}
ratio() { printf '%.3f' "$(echo "$1 / $2" | bc -l)"; }
size() { stat -c %s "$1"; }
ours() { "$DRIVER" "$BIN" "$1" "$2" "$3"; }

echo "Preparing a ${TREE_MB} MB tree ..." >&2
mkdir -p "$WORK/tree"
copy_until() {  # copy_until <dest> <limit MB> <folders...>
  local dest=$1 limit=$2; shift 2
  for src in "$@"; do
    [ -d "$src" ] || continue
    [ "$(du -sm "$dest" | cut -f1)" -ge "$limit" ] && break
    cp -a --no-preserve=ownership "$src" "$dest/$(echo "$src" | tr / _)" 2>/dev/null || true
  done
}
copy_until "$WORK/tree" "$TREE_MB" /usr/include /usr/share/doc /usr/share/i18n /usr/lib/x86_64-linux-gnu /usr/share/locale /usr/lib/python3
find "$WORK/tree" -type l -delete   # links are compared elsewhere; peers treat them differently
echo "tree: $(du -sm "$WORK/tree" | cut -f1) MB, $(find "$WORK/tree" -type f | wc -l) files" >&2
mkdir -p "$WORK/small"
copy_until "$WORK/small" "$SEVENZIP_MB" /usr/include /usr/share/doc /usr/share/i18n
find "$WORK/small" -type l -delete

cd "$WORK"
echo "| Task | Ours (s) | Peer (s) | Ratio | Our size | Peer size | Size ratio |"
echo "|---|---|---|---|---|---|---|"
row() { echo "| $1 | $2 | $3 | $(ratio "$2" "$3") | $4 | $5 | $(ratio "$4" "$5") |"; }

t_ours=$(best_of 3 ours.zip ours zip32j Zip "-6 \"$WORK/ours.zip\" \"$WORK/tree\"")
t_peer=$(best_of 3 peer.zip zip -6 -r -q peer.zip tree)
row "ZIP level 6, ${TREE_MB} MB tree (vs zip -6 -r)" "$t_ours" "$t_peer" "$(size ours.zip)" "$(size peer.zip)"

t_ours=$(best_of 3 ours.tar.gz ours tar32 Tar "-c -z6 \"$WORK/ours.tar.gz\" \"$WORK/tree\"")
t_peer=$(best_of 3 peer.tar.gz tar czf peer.tar.gz tree)
row "tar.gz level 6, ${TREE_MB} MB tree (vs tar czf)" "$t_ours" "$t_peer" "$(size ours.tar.gz)" "$(size peer.tar.gz)"

t_ours=$(best_of 3 ours.7z ours 7-zip32 SevenZip "a -t7z \"$WORK/ours.7z\" \"$WORK/small\" -mx=5 -ms=on -mf=on -mhc=on -mhcf=on")
t_peer=$(best_of 3 peer.7z 7zz a -t7z peer.7z small -mx=5 -ms=on -mf=on -mhc=on)
row "7z -mx=5, $(du -sm small | cut -f1) MB tree (vs 7zz a)" "$t_ours" "$t_peer" "$(size ours.7z)" "$(size peer.7z)"
