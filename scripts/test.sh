#!/usr/bin/env bash
# Builds and runs every test: a release build (g++) with the real-document
# check, then the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), then the tests that call the library
# from several threads under ThreadSanitizer (clang), then a short run of each
# fuzz target.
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

# Completion, the C interface and the query database are called from any host
# thread: their tests (labels `completion`, `ffi` and `incremental`) run again
# under ThreadSanitizer.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQUORLIX_SANITIZE=thread -DQUORLIX_BUILD_BENCH=OFF -DQUORLIX_BUILD_EXAMPLES=OFF
cmake --build build/tsan -j "$jobs" --target quorlix_completion_tests quorlix_ffi_tests \
  quorlix_incremental_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L 'completion|ffi|incremental'

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  "-DQUORLIX_SANITIZE=address;undefined" -DQUORLIX_BUILD_FUZZ=ON \
  -DQUORLIX_BUILD_TESTS=OFF -DQUORLIX_BUILD_BENCH=OFF -DQUORLIX_BUILD_EXAMPLES=OFF
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
