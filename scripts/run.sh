#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and runs it:
#   ./scripts/run.sh                  starts Vidora, the window (needs a display)
#   ./scripts/run.sh --gui FILE...    starts Vidora with files to convert
#   ./scripts/run.sh ARGS...          runs the command-line converter vidora-cli,
#                                     e.g. ./scripts/run.sh -f mkv -o out/ clip.mp4
#                                     (./scripts/run.sh --help lists its options)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

gui=0
if [ $# -eq 0 ]; then
  gui=1
elif [ "$1" = "--gui" ]; then
  gui=1
  shift
fi

if [ $gui -eq 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display for the Vidora window; convert on the command line instead: ./scripts/run.sh -f mp4 -o out/ clip.mkv (./scripts/run.sh --help)"
  exit 1
fi

"$ROOT/scripts/install-deps.sh" >&2
BUILD="${VIDORA_RUN_BUILD_DIR:-$ROOT/build/release}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVIDORA_BUILD_TESTS=OFF \
  -DVIDORA_BUILD_BENCH=OFF >&2
if [ $gui -eq 1 ]; then
  cmake --build "$BUILD" -j "$(nproc)" --target vidora >&2
  exec "$BUILD/app/Vidora" "$@"
fi
cmake --build "$BUILD" -j "$(nproc)" --target vidora-cli >&2
exec "$BUILD/tools/vidora-cli" "$@"
