#!/usr/bin/env bash
# Builds the release build of the example hosts and runs them. The C host
# prints the outline of the sample document's syntax tree, the diagnostics
# with line and column, and the completion candidates at one cursor. The C++
# host of the project model reports on the sample project (the files each
# document includes, undefined references and citations, unused labels, the
# packages it loads), then edits one file in its database and prints the
# queries that ran again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ > /dev/null
cmake --build build/release -j "$(nproc)" --target quorlix_outline quorlix_project_report

# Line 16 holds "\emph{every}"; column 27 is just after "\emph".
build/release/examples/quorlix_outline examples/sample.tex --complete 16:27
echo
build/release/examples/quorlix_project_report examples/project --edit chapters/results.tex
