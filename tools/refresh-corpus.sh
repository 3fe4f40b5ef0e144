#!/usr/bin/env bash
# Refreshes the repository's copy of the test archives from the shared corpus
# beside the repository (../shared/corpus), when that folder exists and changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$root/../shared/corpus"
[ -d "$src" ] || { echo "no shared corpus at $src" >&2; exit 1; }
rsync -a --delete "$src/" "$root/tests/data/corpus/" 2>/dev/null || { rm -rf "$root/tests/data/corpus"; cp -r "$src" "$root/tests/data/corpus"; }
git -C "$root" status --short tests/data/corpus
