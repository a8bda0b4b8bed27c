#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds the example program
# against the installed tree only, once with CMake (find_package(druv)) and
# once with pkg-config, and runs both.
#   install_example.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d /tmp/druv-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
test -x "$prefix/usr/bin/druvutil"
test -f "$prefix/usr/include/druv/filecontrol.h"

cmake -S "$source/examples" -B "$prefix/cmake-build" -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
cmake --build "$prefix/cmake-build" >/dev/null
libdir=$(dirname "$(find "$prefix/usr" -name 'libdruv.so*' | head -n 1)")
LD_LIBRARY_PATH=$libdir "$prefix/cmake-build/relative_records" "$prefix/cmake.rel"
LD_LIBRARY_PATH=$libdir "$prefix/cmake-build/indexed_records" "$prefix/cmake.idx"

if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  # shellcheck disable=SC2046
  cc -o "$prefix/pc-example" "$source/examples/relative_records.c" $(pkg-config --cflags --libs druv)
  LD_LIBRARY_PATH=$libdir "$prefix/pc-example" "$prefix/pkgconfig.rel"
  # shellcheck disable=SC2046
  cc -o "$prefix/pc-indexed" "$source/examples/indexed_records.c" $(pkg-config --cflags --libs druv)
  LD_LIBRARY_PATH=$libdir "$prefix/pc-indexed" "$prefix/pkgconfig.idx"
else
  echo "pkg-config not found: the pkg-config build is skipped"
fi
# The installed druvutil finds the installed library by itself.
"$prefix/usr/bin/druvutil" info "$prefix/cmake.rel" >/dev/null
