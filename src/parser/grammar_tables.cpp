// The grammar's view of the built-in environment signatures: the `block`,
// `math` and `verbatim_body` flags.
//
// Until the built-in signature table is loadable, this holds those flags of
// the environments of data/signatures.json (block set where the file sets
// block, math, list or noIndent); it gives way to `builtin_signatures()`.
#include <string_view>

#include "base/hash.h"
#include "parser/grammar_internal.h"

namespace quorlix::parser {

namespace {

struct EnvironmentFlags {
  std::string_view name;
  bool block;
  bool math;
  bool verbatim_body;
};

constexpr EnvironmentFlags kEnvironments[] = {
      {"Bmatrix", true, true, false},
      {"Code", true, false, true},
      {"CodeInput", true, false, true},
      {"CodeOutput", true, false, true},
      {"Scode", true, false, true},
      {"Sinput", true, false, true},
      {"Soutput", true, false, true},
      {"Verbatim", true, false, true},
      {"Verbatim*", true, false, true},
      {"Vmatrix", true, true, false},
      {"abstract", true, false, false},
      {"align", true, true, false},
      {"align*", true, true, false},
      {"alignat", true, true, false},
      {"alignat*", true, true, false},
      {"aligned", true, true, false},
      {"alignedat", true, true, false},
      {"alltt", true, false, true},
      {"appendix", true, false, false},
      {"array", true, false, false},
      {"bmatrix", true, true, false},
      {"cases", true, true, false},
      {"center", true, false, false},
      {"corollary", true, false, false},
      {"dcases", true, true, false},
      {"definition", true, false, false},
      {"description", true, false, false},
      {"displaymath", true, true, false},
      {"document", true, false, false},
      {"enumerate", true, false, false},
      {"environment", true, false, false},
      {"eqnarray", true, true, false},
      {"eqnarray*", true, true, false},
      {"equation", true, true, false},
      {"equation*", true, true, false},
      {"example", true, false, false},
      {"figure", true, false, false},
      {"figure*", true, false, false},
      {"flalign", true, true, false},
      {"flalign*", true, true, false},
      {"flushleft", true, false, false},
      {"flushright", true, false, false},
      {"frame", true, false, false},
      {"function", true, false, false},
      {"gather", true, true, false},
      {"gather*", true, true, false},
      {"itemize", true, false, false},
      {"lemma", true, false, false},
      {"lstlisting", true, false, true},
      {"macro", true, false, false},
      {"macrocode", true, false, false},
      {"macrocode*", true, false, false},
      {"math", true, true, false},
      {"matrix", true, true, false},
      {"minipage", true, false, false},
      {"minted", true, false, true},
      {"multicols", true, false, false},
      {"multline", true, true, false},
      {"multline*", true, true, false},
      {"oldcomments", true, false, true},
      {"pmatrix", true, true, false},
      {"proof", true, false, false},
      {"proposition", true, false, false},
      {"quotation", true, false, false},
      {"quote", true, false, false},
      {"remark", true, false, false},
      {"smallmatrix", true, true, false},
      {"split", true, true, false},
      {"table", true, false, false},
      {"table*", true, false, false},
      {"tabular", true, false, false},
      {"tabular*", true, false, false},
      {"thebibliography", true, false, false},
      {"theorem", true, false, false},
      {"tikzpicture", true, false, false},
      {"titlepage", true, false, false},
      {"variable", true, false, false},
      {"verbatim", true, false, true},
      {"verbatim*", true, false, true},
      {"verse", true, false, false},
      {"vmatrix", true, true, false},
};

}  // namespace

const semantic::signature::EnvironmentSignature* builtin_environment(std::string_view name) {
  using semantic::signature::EnvironmentSignature;
  static const base::HashMap<base::SmallString, EnvironmentSignature> table = [] {
    base::HashMap<base::SmallString, EnvironmentSignature> map;
    for (const EnvironmentFlags& e : kEnvironments) {
      EnvironmentSignature sig;
      sig.block = e.block;
      sig.math = e.math;
      sig.verbatim_body = e.verbatim_body;
      sig.prose_body = !e.math && !e.verbatim_body;
      map.emplace(base::SmallString(e.name), std::move(sig));
    }
    return map;
  }();
  return base::find_ptr(table, name);
}

}  // namespace quorlix::parser
