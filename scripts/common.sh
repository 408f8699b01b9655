# Shared settings of the build scripts; sourced, never run.
# BUILD_DIR (default: build) holds the Windows build, the host tools and the Wine prefix.
# DEPS_DIR holds the cross-built dependencies, outside the clone by default so that every clone
# on the machine shares them (each one is rebuilt only when its recipe changes).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
DEPS_DIR="${DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrevane/deps}"
case "$DEPS_DIR" in /*) ;; *) DEPS_DIR="$ROOT/$DEPS_DIR" ;; esac
TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
JOBS="${JOBS:-$(nproc)}"
export ROOT BUILD_DIR DEPS_DIR TOOLCHAIN_FILE JOBS

log() { printf '== %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }
