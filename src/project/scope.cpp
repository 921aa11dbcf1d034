/*
 * Adds one package's signatures to a scope, choosing the merge by whether the path yields a usable
 * package name.
 */
#include "project/scope.h"

#include <string_view>

#include "base/text.h"

namespace quorlix::project::scope {

void merge_reachable_signatures(signature::SignatureDb& scope, const base::Path& package_path,
                                const signature::SignatureDb& package_signatures) {
  const auto stem = package_path.file_stem();
  // The null test comes first because `*stem` needs a value.
  if (stem && base::find_invalid_utf8(*stem) == std::string_view::npos) {
    signature::merge_package_signatures(scope, package_signatures, *stem);
  } else {
    signature::merge_signatures(scope, package_signatures);
  }
}

}  // namespace quorlix::project::scope
