// What a program embedding the project model puts into its query database
// (one `SourceFile` per file), how a file's kind follows from its path, and
// the event every query body reports before it reads anything.
#pragma once

#include <cstdint>
#include <optional>

#include "base/path.h"

namespace quorlix::incremental {

// The file kinds the project model knows, by extension.
enum class FileKind : std::uint8_t {
  Tex = 0,
  Sty = 1,
  Cls = 2,
  Dtx = 3,
  Ins = 4,
  Bib = 5,
};

// The kind of the file by the extension of its last component, ignoring
// ASCII case; none when the name has no extension of the six.
std::optional<FileKind> file_kind_from_path(const base::Path& path) noexcept;

// One input file of a project: a handle the database hands out. The file's
// `path` and `text` live in the database, each with its own revision.
struct SourceFile {
  std::uint32_t id = 0;

  friend bool operator==(SourceFile, SourceFile) = default;
};

// One value per query. The numbers reach the embedding program unchanged;
// values from 21 on are free for queries of the program's own (tests use
// 100 and above).
enum class QueryKind : std::uint8_t {
  ParsedDocument = 0,
  SemanticModel = 1,
  DocumentSignatures = 2,
  DocAssociations = 3,
  IncludeEdges = 4,
  PackageEdges = 5,
  FileLabels = 6,
  FileRefs = 7,
  FileGlossaryKeys = 8,
  FileIsDocumentRoot = 9,
  ProjectGraph = 10,
  PackageGraph = 11,
  ScopeSignatures = 12,
  ResolvedLabels = 13,
  ParsedBibDocument = 14,
  BibSemanticModel = 15,
  FileCiteNames = 16,
  FileCiteFacts = 17,
  ResolvedCitations = 18,
  FilePackageOptionFacts = 19,
  ResolvedPackageOptions = 20,
};

inline constexpr unsigned kLibraryQueryCount = 21;

// Reported by a query body as its first action: the file of its key (none
// for queries keyed by a project alone) and which query runs.
struct QueryEvent {
  std::optional<SourceFile> file;
  QueryKind kind = QueryKind::ParsedDocument;

  friend bool operator==(const QueryEvent&, const QueryEvent&) = default;
};

}  // namespace quorlix::incremental
