// A project as the project-wide queries see it: an interned list of files.
// The database gives equal lists one identity, and an interned project never
// changes: another list is another project.
#pragma once

#include <cstdint>

#include "base/path.h"
#include "incremental/inputs.h"

namespace quorlix::project::graph {

// A handle the database hands out when it interns a file list.
struct Project {
  std::uint32_t id = 0;

  friend bool operator==(Project, Project) = default;
};

// One file of a project. `path` is the path the project knows the file by
// (expected to equal the `path` of `file`; nothing checks it); `kind` only
// matters as `Bib` or not.
struct ProjectFile {
  base::Path path;
  incremental::SourceFile file;
  incremental::FileKind kind = incremental::FileKind::Tex;

  // Paths compare by components, as everywhere in the project model.
  friend bool operator==(const ProjectFile&, const ProjectFile&) = default;
};

}  // namespace quorlix::project::graph
