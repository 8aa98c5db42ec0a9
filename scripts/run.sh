#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and runs it with the
# given arguments, e.g.:  ./scripts/run.sh -f mkv -o out/ clip.mp4
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh" >&2

BUILD="${VIDORA_RUN_BUILD_DIR:-$ROOT/build/release}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVIDORA_BUILD_TESTS=OFF \
  -DVIDORA_BUILD_BENCH=OFF >&2
cmake --build "$BUILD" -j "$(nproc)" --target vidora-cli >&2
exec "$BUILD/tools/vidora-cli" "$@"
