#!/usr/bin/env bash
# Builds the release build of the example host and runs it on the sample
# document: it prints the outline of the syntax tree, the diagnostics with
# line and column, and the completion candidates at one cursor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ > /dev/null
cmake --build build/release -j "$(nproc)" --target quorlix_outline

# Line 16 holds "\emph{every}"; column 27 is just after "\emph".
build/release/examples/quorlix_outline examples/sample.tex --complete 16:27
