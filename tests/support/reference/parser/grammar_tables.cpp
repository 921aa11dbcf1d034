// The grammar's view of the built-in environment signatures: it reads their
// `block`, `math` and `verbatim_body` flags.
#include "support/reference/parser/grammar_internal.h"

namespace quorlix::reference::parser {

const signature::EnvironmentSignature* builtin_environment(std::string_view name) {
  return signature::environment_signature(signature::builtin_signatures(),
                                                    name);
}

}  // namespace quorlix::reference::parser
