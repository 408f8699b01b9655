# Shared settings of the build scripts; sourced, never run.
# BUILD_DIR (default: build) holds the Windows build, the host tools, the Wine prefix and,
# unless DEPS_DIR says otherwise, the cross-built dependencies.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
DEPS_DIR="${DEPS_DIR:-$BUILD_DIR/deps}"
case "$DEPS_DIR" in /*) ;; *) DEPS_DIR="$ROOT/$DEPS_DIR" ;; esac
TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
JOBS="${JOBS:-$(nproc)}"
export ROOT BUILD_DIR DEPS_DIR TOOLCHAIN_FILE JOBS

log() { printf '== %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }
