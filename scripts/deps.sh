#!/usr/bin/env bash
# Cross-builds the third-party libraries for 64-bit Windows (MinGW-w64, posix threads) as
# static libraries from Debian's source packages, with Debian's patches applied.
#
#   $DEPS_DIR/prefix/{include,lib}  headers and static libraries of every dependency
#   $DEPS_DIR/sysinclude            links to the header-only libraries (Boost, nlohmann JSON)
#   $DEPS_DIR/stamps/NAME-VERSION   written after NAME built; holds a hash of its recipe
#   $DEPS_DIR/logs/NAME.log         build output of NAME
#   $DEPS_DIR/src                   downloaded Debian source packages
#
# A dependency whose stamp is present (and whose recipe is unchanged) is skipped without
# touching apt, so a second run takes seconds. The deb-src entry and `apt-get update` are only
# set up when some source package actually has to be downloaded.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PREFIX="$DEPS_DIR/prefix"
SRC_DIR="$DEPS_DIR/src"
WORK_DIR="$DEPS_DIR/work"
LOG_DIR="$DEPS_DIR/logs"
STAMP_DIR="$DEPS_DIR/stamps"
SYSINCLUDE="$DEPS_DIR/sysinclude"

# The posix-thread compilers (the win32 thread model has no std::mutex); CMake builds get
# them from the toolchain file.
HOST_TRIPLET=x86_64-w64-mingw32
W_CXX="$HOST_TRIPLET-g++-posix"
W_AR="$HOST_TRIPLET-ar"

APT_SOURCES=/etc/apt/sources.list.d/debian.sources
APT_SRC_SOURCES=/etc/apt/sources.list.d/debian-src.sources

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

mkdir -p "$PREFIX/include" "$PREFIX/lib" "$SRC_DIR" "$WORK_DIR" "$LOG_DIR" "$STAMP_DIR"

# Several builds may share one DEPS_DIR: one run at a time.
exec 9>"$DEPS_DIR/.lock"
if ! flock -n 9; then
  log "waiting for another deps.sh run on $DEPS_DIR"
  flock 9
fi

# ---------------------------------------------------------------------------------------------
# Helpers

# Runs a command with its output appended to the current dependency's log; on failure shows
# the end of the log and stops.
CURRENT_LOG=""
run() {
  if ! "$@" >>"$CURRENT_LOG" 2>&1; then
    printf '\n---- last lines of %s ----\n' "$CURRENT_LOG" >&2
    tail -n 60 "$CURRENT_LOG" >&2
    die "failed: $*"
  fi
}

# Makes the Debian source entries available to apt, once per run.
APT_READY=0
apt_sources_ready() {
  [ "$APT_READY" -eq 0 ] || return 0
  if [ ! -e "$APT_SRC_SOURCES" ]; then
    [ -r "$APT_SOURCES" ] || die "$APT_SOURCES not found: cannot derive a deb-src entry"
    log "adding deb-src entries: $APT_SRC_SOURCES"
    sed -E 's/^Types:.*/Types: deb-src/' "$APT_SOURCES" | $SUDO tee "$APT_SRC_SOURCES" >/dev/null
  fi
  log "apt-get update"
  run $SUDO apt-get update -q
  APT_READY=1
}

# The newest downloaded .dsc of source package $1, or nothing.
newest_dsc() {
  find "$SRC_DIR" -maxdepth 1 -name "${1}_*.dsc" -printf '%f\n' | sort -V | tail -n 1
}

# Downloads (if needed) and extracts source package $1, Debian's patches applied, into
# $WORK_DIR/$1-src.
# Sets SRC (the extracted tree) and VERSION (the Debian version).
fetch_source() {
  local name="$1" dsc
  dsc="$(newest_dsc "$name")"
  if [ -z "$dsc" ]; then
    apt_sources_ready
    log "$name: downloading the source package"
    (cd "$SRC_DIR" && run apt-get source --download-only -q "$name")
    dsc="$(newest_dsc "$name")"
    [ -n "$dsc" ] || die "$name: apt-get source left no .dsc in $SRC_DIR"
  fi
  VERSION="$(sed -n 's/^Version: *//p' "$SRC_DIR/$dsc" | head -n 1)"
  SRC="$WORK_DIR/$name-src"
  rm -rf "$SRC"
  run dpkg-source --no-copy -x "$SRC_DIR/$dsc" "$SRC"
}

# Configures a CMake project for Windows, static, to install into $PREFIX.
cmake_configure() {
  local src="$1" bld="$2"; shift 2
  rm -rf "$bld"
  run cmake -S "$src" -B "$bld" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_INSTALL_INCLUDEDIR=include \
    -DBUILD_SHARED_LIBS=OFF \
    "$@"
}

# Configures, builds and installs a whole CMake project.
cmake_install() {
  cmake_configure "$@"
  run cmake --build "$2" -j "$JOBS"
  run cmake --install "$2"
}

# The hash that a stamp holds: the recipe of the dependency and the helpers it uses, so that a
# changed recipe rebuilds it.
recipe_hash() {
  declare -f "build_$1" fetch_source cmake_configure cmake_install | sha1sum | cut -c1-16
}

is_built() {
  local name="$1" hash stamp
  hash="$(recipe_hash "$name")"
  for stamp in "$STAMP_DIR/$name"-*; do
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$hash" ] && return 0
  done
  return 1
}

# Builds dependency $1 unless its stamp says it is built.
dep() {
  local name="$1" started
  if is_built "$name"; then
    log "$name: up to date ($(basename "$(ls "$STAMP_DIR/$name"-* | head -n 1)"))"
    return 0
  fi
  started=$SECONDS
  CURRENT_LOG="$LOG_DIR/$name.log"
  : >"$CURRENT_LOG"
  log "$name: building (log: $CURRENT_LOG)"
  SRC="" VERSION=""
  "build_$name"
  [ -n "$VERSION" ] || die "$name: recipe set no VERSION"
  rm -f "$STAMP_DIR/$name"-*
  recipe_hash "$name" >"$STAMP_DIR/$name-$VERSION"
  # The trees are only needed while building; the downloads stay for rebuilds.
  rm -rf "$WORK_DIR/$name-src" "$WORK_DIR/$name-build"
  log "$name $VERSION: done in $((SECONDS - started)) s"
}

# ---------------------------------------------------------------------------------------------
# Recipes. Each sets VERSION and installs into $PREFIX.

build_luajit() {
  fetch_source luajit
  # CROSS + CC name the posix-thread MinGW compiler; the build-time tools (minilua, buildvm)
  # are built by the host gcc, which has the target's 64-bit pointer size.
  run make -C "$SRC" -j "$JOBS" HOST_CC=gcc CROSS="$HOST_TRIPLET-" CC=gcc-posix \
    TARGET_AR="$W_AR rcus" TARGET_STRIP="$HOST_TRIPLET-strip" \
    TARGET_SYS=Windows BUILDMODE=static
  local inc="$PREFIX/include/luajit-2.1"
  rm -rf "$inc"
  mkdir -p "$inc"
  (cd "$SRC/src" && run install -m 644 lua.h lualib.h lauxlib.h luaconf.h lua.hpp luajit.h "$inc/")
  run install -m 644 "$SRC/src/libluajit.a" "$PREFIX/lib/libluajit-5.1.a"
}

build_luabind() {
  fetch_source luabind
  # The documentation is not wanted, and its set-up reads the git state of whatever repository
  # encloses the build tree (ours), which fails before our first commit.
  run sed -i 's/^\( *\)add_subdirectory(doc)/\1# &/' "$SRC/CMakeLists.txt"
  grep -q '^ *# *add_subdirectory(doc)' "$SRC/CMakeLists.txt" || die "luabind: could not leave out doc/"
  # Lua's headers come from the LuaJIT install and Boost's from sysinclude: neither folder
  # holds anything else, so no Linux header can get in.
  cmake_install "$SRC" "$WORK_DIR/luabind-build" \
    -DBUILD_TESTING=OFF \
    -DLUABIND_DYNAMIC_LINK=OFF \
    -DLUABIND_USE_CXX11=ON \
    -DLUABIND_ENABLE_WARNINGS=OFF \
    -DLUABIND_APPEND_VERSION_SUFFIX=OFF \
    -DBoost_FOUND=ON \
    -DBoost_VERSION=107400 \
    -DBoost_INCLUDE_DIRS="$SYSINCLUDE" \
    -DLUA51_FOUND=ON \
    -DLUA_INCLUDE_DIRS="$PREFIX/include/luajit-2.1" \
    -DLUA_LIBRARIES="$PREFIX/lib/libluajit-5.1.a"
}

build_protobuf() {
  fetch_source protobuf
  # The library only: code is generated by Debian's host protoc of the same version.
  local bld="$WORK_DIR/protobuf-build"
  cmake_configure "$SRC" "$bld" \
    -Dprotobuf_BUILD_SHARED_LIBS=OFF \
    -Dprotobuf_BUILD_TESTS=OFF \
    -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
    -Dprotobuf_BUILD_LIBPROTOC=OFF \
    -Dprotobuf_WITH_ZLIB=OFF
  run cmake --build "$bld" -j "$JOBS" --target libprotobuf
  run cmake --install "$bld" --component libprotobuf
  run cmake --install "$bld" --component protobuf-headers
}

build_libogg() {
  fetch_source libogg
  cmake_install "$SRC" "$WORK_DIR/libogg-build" \
    -DINSTALL_DOCS=OFF
}

build_libvorbis() {
  fetch_source libvorbis
  cmake_install "$SRC" "$WORK_DIR/libvorbis-build" \
    -DOGG_INCLUDE_DIR="$PREFIX/include" \
    -DOGG_LIBRARY="$PREFIX/lib/libogg.a"
}

build_tinyxml() {
  fetch_source tinyxml
  # As Debian builds it: the STL flavour (Debian's patch makes tinyxml.h define TIXML_USE_STL
  # itself), without tinystr, which the STL flavour does not use.
  local bld="$WORK_DIR/tinyxml-build" f
  rm -rf "$bld"
  mkdir -p "$bld"
  for f in tinyxml tinyxmlparser tinyxmlerror; do
    run "$W_CXX" -O2 -DTIXML_USE_STL -c "$SRC/$f.cpp" -o "$bld/$f.o"
  done
  rm -f "$bld/libtinyxml.a"
  run "$W_AR" rcs "$bld/libtinyxml.a" "$bld/tinyxml.o" "$bld/tinyxmlparser.o" "$bld/tinyxmlerror.o"
  run install -m 644 "$bld/libtinyxml.a" "$PREFIX/lib/"
  run install -m 644 "$SRC/tinyxml.h" "$PREFIX/include/"
}

build_pugixml() {
  fetch_source pugixml
  cmake_install "$SRC" "$WORK_DIR/pugixml-build" \
    -DPUGIXML_BUILD_TESTS=OFF
}

build_curl() {
  fetch_source curl
  # A small libcurl built with upstream's MinGW makefile (lib/Makefile.mk, configured by
  # lib/config-win32.h; no configure step): Windows' own TLS (Schannel) and SSPI, IPv6, and
  # nothing that needs another library. LDAP is left out, so wldap32 is not needed.
  # CC and the flags go through the environment so that the makefile's own additions apply.
  local lib="$SRC/lib"
  mkdir -p "$lib/$HOST_TRIPLET"
  (cd "$lib" && run env CC=gcc-posix CFLAGS="-O2" \
      CPPFLAGS="-DCURL_STATICLIB -DCURL_DISABLE_LDAP -DCURL_DISABLE_LDAPS" \
      make -f Makefile.mk -j "$JOBS" CROSSPREFIX="$HOST_TRIPLET-" CFG=-schannel-sspi-ipv6 libcurl.a)
  rm -rf "$PREFIX/include/curl"
  mkdir -p "$PREFIX/include/curl"
  run install -m 644 "$SRC"/include/curl/*.h "$PREFIX/include/curl/"
  run install -m 644 "$lib/libcurl.a" "$PREFIX/lib/"
}

build_re2() {
  fetch_source re2
  # Debian's source leaves out the generated tables: they are made again as Debian's build
  # makes them, from the Unicode data of Debian's unicode-data package.
  local table
  for table in perl_groups unicode_groups unicode_casefold; do
    case "$table" in
      perl_*) set -- perl "re2/make_$table.pl" ;;
      *) set -- python3 "re2/make_$table.py" ;;
    esac
    (cd "$SRC" && "$@" >"re2/$table.cc" 2>>"$CURRENT_LOG") || die "re2: generating $table.cc failed"
  done
  cmake_install "$SRC" "$WORK_DIR/re2-build" \
    -DRE2_BUILD_TESTING=OFF
}

build_googletest() {
  # Debian's googletest package installs its sources here.
  SRC=/usr/src/googletest
  [ -f "$SRC/CMakeLists.txt" ] || die "googletest: $SRC missing (install the googletest package)"
  VERSION="$(dpkg-query -W -f='${Version}' googletest)"
  cmake_install "$SRC" "$WORK_DIR/googletest-build" \
    -DBUILD_GMOCK=ON \
    -Dgtest_disable_pthreads=ON
}

# ---------------------------------------------------------------------------------------------

# Header-only libraries: a folder holding just them, so the host's /usr/include never gets on
# the Windows include path.
mkdir -p "$SYSINCLUDE"
for d in boost nlohmann; do
  [ -d "/usr/include/$d" ] || die "/usr/include/$d missing (libboost-dev / nlohmann-json3-dev)"
  ln -sfn "/usr/include/$d" "$SYSINCLUDE/$d"
done

dep luajit
dep luabind
dep protobuf
dep libogg
dep libvorbis
dep tinyxml
dep pugixml
dep curl
dep re2
dep googletest

log "dependencies ready in $DEPS_DIR"
