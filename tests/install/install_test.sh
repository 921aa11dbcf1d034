#!/usr/bin/env bash
# Installs a build into a temporary prefix, then builds and runs a small host
# against it twice: through pkg-config and through find_package(quorlix).
# Then builds the C++ hosts of the project model (a small consumer and the
# example project host) against the installed static library, the same two
# ways, and runs the project host on the sample project.
#   install_test.sh BUILD_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
build=$1
cc=$2
cxx=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > "$work/install.log"

lib=$(find "$prefix" -name 'libquorlix.so.0' | head -n 1)
[ -n "$lib" ] || { echo "libquorlix.so.0 was not installed"; cat "$work/install.log"; exit 1; }
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
[ "$soname" = "libquorlix.so.0" ] || { echo "SONAME is '$soname'"; exit 1; }
[ -f "$prefix/include/quorlix.h" ] || { echo "quorlix.h was not installed"; exit 1; }

# pkg-config
pc_dir=$(dirname "$(find "$prefix" -name quorlix.pc | head -n 1)")
export PKG_CONFIG_PATH=$pc_dir
libdir=$(pkg-config --variable=libdir quorlix)
[ "$(cd "$libdir" && pwd)" = "$(dirname "$lib")" ] || { echo "pkg-config libdir is $libdir"; exit 1; }
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/consumer_pc" "$here/consumer.c" \
  $(pkg-config --cflags --libs quorlix) -Wl,-rpath,"$libdir"
"$work/consumer_pc"
readelf -d "$work/consumer_pc" | grep -q 'NEEDED.*\[libquorlix.so.0\]' \
  || { echo "the pkg-config consumer does not need libquorlix.so.0"; exit 1; }

# find_package
cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" > "$work/cmake.log" || { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/cmake" > "$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/cmake/consumer"

# The C++ project model: static library, headers, pkg-config and the CMake
# package's `project` component. The small consumer and the example project
# host build against the installed copy; the host then reports on the sample
# project, with an edit, as the example test checks it in the build tree.
[ -n "$(find "$prefix" -name 'libquorlix_project.a' | head -n 1)" ] \
  || { echo "libquorlix_project.a was not installed"; exit 1; }
examples=$(cd "$here/../../examples" && pwd)
host_source=$examples/project_report.cpp
check_host() {
  cmake -DHOST="$1" -DFOLDER="$examples/project" -DWORK="$work" -P "$examples/check_project_report.cmake"
}
# shellcheck disable=SC2046
"$cxx" -Wall -Wextra -Werror -o "$work/consumer_project_pc" "$here/consumer_project.cpp" \
  $(pkg-config --cflags --libs quorlix-project)
"$work/consumer_project_pc"
# shellcheck disable=SC2046
"$cxx" -O2 -Wall -Wextra -Werror -o "$work/project_report_pc" "$host_source" \
  $(pkg-config --cflags --libs quorlix-project)
check_host "$work/project_report_pc"
cmake -S "$here/consumer_project" -B "$work/cmake_project" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$host_source" \
  > "$work/cmake_project.log" || { cat "$work/cmake_project.log"; exit 1; }
cmake --build "$work/cmake_project" > "$work/build_project.log" \
  || { cat "$work/build_project.log"; exit 1; }
check_host "$work/cmake_project/consumer_project"
echo "install: ok"
