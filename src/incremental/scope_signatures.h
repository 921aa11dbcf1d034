// The signatures in scope for one file of a project: the definitions of the
// project's package and class files that the file loads, directly or not, and
// the file's own on top. Built-in signatures are not part of it.
#pragma once

#include <memory>

#include "incremental/database.h"
#include "signature/signature.h"

namespace quorlix::incremental {

// Reads `package_graph` of the project, its files, the file's `path`, then
// `document_signatures` of each reachable project file and last of the file.
std::shared_ptr<const signature::SignatureDb> scope_signatures(ProjectDb& db, ProjectFileKey key);

}  // namespace quorlix::incremental
