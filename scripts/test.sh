#!/usr/bin/env bash
# Builds and runs every test: a release build (g++) with the real-document
# check, the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), and a short run of each fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DQUORLIX_REALDOCS=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" -LE realdocs
# Fetches Debian's TeX Live packages once into a cache outside the tree
# (tools/fetch_texlive.sh), then parses every LaTeX source in them.
ctest --test-dir build/release --output-on-failure -L realdocs

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  "-DQUORLIX_SANITIZE=address;undefined" -DQUORLIX_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  "-DQUORLIX_SANITIZE=address;undefined" -DQUORLIX_BUILD_FUZZ=ON \
  -DQUORLIX_BUILD_TESTS=OFF -DQUORLIX_BUILD_BENCH=OFF -DQUORLIX_BUILD_EXAMPLES=OFF
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
