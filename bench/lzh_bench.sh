#!/usr/bin/env bash
# LZH writing: our encoder (lzh-pack) against jlha for -lh5-, -lh6- and -lh7- on one mixed
# corpus (this repository's source code, a Japanese text, a program), in one run.
#   bench/lzh_bench.sh [build/bin]
# Needs: apt-get install jlha-utils lhasa gzip python3
# Prints a Markdown table: archive sizes and seconds, the ratios, gzip -6 as a reference.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="$(cd "${1:-$ROOT/build/bin}" && pwd)"
WORK="$(mktemp -d /tmp/tarrabel-lzh-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

echo "Preparing the corpus ..." >&2
mkdir -p "$WORK/corpus"
(cd "$ROOT" && find src components tests -name '*.cpp' -o -name '*.h' | sort | tar -cf - -T -) |
  tar -xf - -C "$WORK/corpus"
# A Japanese text: the Japanese lines of the repository (manual and sources), in eight
# shuffled orders, so repeats are far apart as in a long document.
python3 - "$ROOT" "$WORK/corpus/japanese.txt" <<'PY'
import pathlib, random, re, sys
root, out = pathlib.Path(sys.argv[1]), sys.argv[2]
japanese = re.compile('[\u3040-\u30ff\u4e00-\u9fff]')
lines = []
for path in sorted(list(root.glob('docs/*.html')) + list(root.glob('src/**/*.cpp')) + list(root.glob('components/**/*.cpp'))):
    for line in path.read_text(encoding='utf-8', errors='ignore').splitlines():
        line = re.sub('<[^>]*>', '', line).strip()
        if japanese.search(line):
            lines.append(line)
rnd = random.Random(1)
text = []
for _ in range(8):
    rnd.shuffle(lines)
    text.extend(lines)
pathlib.Path(out).write_text('\n'.join(text) + '\n', encoding='utf-8')
PY
cp /usr/bin/cmake "$WORK/corpus/cmake"
cd "$WORK/corpus"
ITEMS=(src components tests japanese.txt cmake)
corpus_bytes=$(du -sb --apparent-size . | cut -f1)
gzip_bytes=$(tar -cf - "${ITEMS[@]}" | gzip -6 | wc -c)

now() { date +%s.%N; }
seconds() { local t0; t0=$(now); "$@" >/dev/null 2>&1; printf '%.2f' "$(echo "$(now) - $t0" | bc)"; }

echo "| Method | ours, bytes | jlha, bytes | size ours/jlha | ours, s | jlha, s | time jlha/ours | gzip -6 (tar), bytes |"
echo "|---|---|---|---|---|---|---|---|"
for m in 5 6 7; do
  ours="$WORK/ours-lh$m.lzh"; theirs="$WORK/jlha-lh$m.lzh"
  t_ours=$(seconds "$BIN/lzh-pack" -m "lh$m" "$ours" "${ITEMS[@]}")
  t_jlha=$(seconds jlha "a2o$m" "$theirs" "${ITEMS[@]}")
  # Every archive we measure must also be sound.
  lhasa t "$ours" >/dev/null 2>&1 || { echo "lhasa rejects $ours" >&2; exit 1; }
  s_ours=$(stat -c %s "$ours"); s_jlha=$(stat -c %s "$theirs")
  printf '| lh%s | %s | %s | %.4f | %s | %s | %.2f | %s |\n' "$m" "$s_ours" "$s_jlha" \
    "$(echo "$s_ours / $s_jlha" | bc -l)" "$t_ours" "$t_jlha" "$(echo "$t_jlha / $t_ours" | bc -l)" "$gzip_bytes"
done
echo
echo "Corpus: $corpus_bytes bytes in $(find . -type f | wc -l) files ($(stat -c %s cmake) of them the program, $(stat -c %s japanese.txt) the Japanese text)."
