#!/usr/bin/env bash
# Installs every Debian package Vidora needs to build, run and test.
# Idempotent: packages already present are skipped; uses sudo only when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libavcodec-dev libavformat-dev libavutil-dev libavfilter-dev libavdevice-dev
  libswscale-dev libswresample-dev
  libsdl2-dev
  qt6-base-dev qt6-base-dev-tools
  qt6-svg-dev  # renders the SVG sources of the shipped pictures at build time
  qt6-image-formats-plugins  # TIFF snapshots (QImageWriter)
  libbotan-2-dev
  libdvdread-dev
  zlib1g-dev
  libuchardet-dev  # subtitle character sets (frame-server scripts)
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev  # libFuzzer targets of the data-file loaders
  xvfb xauth fonts-noto-cjk
  dbus-daemon  # a private bus for the tests of the after-batch power and screen-saver actions
  qt6-translations-l10n  # Chinese texts of Qt's standard dialogs and buttons
  dvdauthor genisoimage
  binutils
  desktop-file-utils appstream  # validate the desktop entry and the AppStream data
  dpkg-dev file  # cpack -G DEB: dpkg-shlibdeps, and file finds the binaries to scan
  parallel rsync  # the farm tests run GNU parallel with local workers (docs/batch-farm.md)
  ffmpeg  # command-line tool: only the benchmark's comparison runs it (bench/README.md)
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
