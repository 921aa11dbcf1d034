// A C++ host of the installed project model: parses a small document and
// reads a path the way the project model compares them.
#include <cstdio>

#include "base/path.h"
#include "semantic/parse_latex.h"

int main() {
  quorlix::ParsedDocument doc = quorlix::semantic::parse_latex("\\section{A}\\label{a}");
  if (!doc.root || !doc.errors.empty()) return 1;
  if (!(quorlix::base::Path("a//b.tex") == quorlix::base::Path("a/b.tex"))) return 1;
  std::puts("project consumer: ok");
  return 0;
}
