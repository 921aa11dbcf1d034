// The grammar's view of the built-in environment signatures: it reads their
// `block`, `math` and `verbatim_body` flags.
#include "parser/grammar_internal.h"

namespace quorlix::parser {

const signature::EnvironmentSignature* builtin_environment(std::string_view name) {
  return signature::environment_signature(signature::builtin_signatures(),
                                                    name);
}

}  // namespace quorlix::parser
