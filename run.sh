#!/usr/bin/env bash
# Starts TarrabelExtractor: installs what is missing, builds, and runs the
# window program with the given arguments. Without a display it runs the
# console front end instead.
set -euo pipefail
TARRABEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$TARRABEL_ROOT/tools/setup.sh"
tarrabel_install_packages
tarrabel_build "$TARRABEL_ROOT/build"
BIN="$TARRABEL_ROOT/build/bin"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN/TarrabelExtractor" "$@"
fi
if [ $# -eq 0 ]; then
  cat <<'TXT'
画面(ディスプレイ)がないため、ウィンドウは開けません。
No display is available, so the window cannot open.

使い方 / How to use:
  ウィンドウで使う / with a window (on a desktop session):
    ./run.sh [書庫やフォルダ ...]            archives or folders to list
    ./run.sh /DDMODE 書庫 ...                extract at once without a window
  端末で使う / in a terminal:
    ./run.sh x [--to 解凍先] [--yes|--no] 書庫 ...
TXT
  [ -x "$BIN/tarrabel" ] && "$BIN/tarrabel" --help || true
  exit 0
fi
exec "$BIN/tarrabel" "$@"
