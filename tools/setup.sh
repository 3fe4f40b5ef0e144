#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12, then
# configures and builds into the folder given (build/ for the two commands). Reuses an
# existing build. Sourced by run.sh and test.sh.
set -euo pipefail

TARRABEL_PACKAGES=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins qt6-translations-l10n
  libarchive-dev libgtest-dev libgmock-dev
  # the components' own stream decoders and name composition
  zlib1g-dev libbz2-dev liblzma-dev libglib2.0-dev libdeflate-dev
  fonts-noto-cjk xdg-utils xvfb xauth xdotool
  # audio for the end sound
  sox
  # writing engines: ZIP (libzip), 7z (the 7-Zip program), CAB (libgcab); ARJ and ACE programs;
  # sets of cabinets (libmspack)
  libzip-dev 7zip libgcab-dev arj unace libmspack-dev
  # independent readers for the tests' round trips
  libarchive-tools lhasa jlha-utils cabextract unzip zip gzip bzip2 xz-utils
)

tarrabel_install_packages() {
  local missing=()
  for p in "${TARRABEL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  fi
}

tarrabel_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$TARRABEL_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2
  fi
  cmake --build "$dir" -j "$(nproc)" >&2
}
