/*
 * Derives a file's kind from its path alone, by folding the extension to lower case and comparing
 * it with six known ones.
 */
#include "incremental/inputs.h"

#include <string_view>

#include "base/text.h"

namespace quorlix::incremental {

std::optional<FileKind> file_kind_from_path(const base::Path& path) noexcept {
  std::optional<std::string_view> ext = path.extension();
  // All six extensions are three bytes long, and this check also keeps the fixed three-byte loop
  // below within the extension.
  if (!ext || ext->size() != 3) return std::nullopt;
  if (base::find_invalid_utf8(*ext) != std::string_view::npos) return std::nullopt;
  char folded[3];
  for (std::size_t i = 0; i < 3; ++i) {
    char c = (*ext)[i];
    folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view e(folded, 3);
  if (e == "tex") return FileKind::Tex;
  if (e == "sty") return FileKind::Sty;
  if (e == "cls") return FileKind::Cls;
  if (e == "dtx") return FileKind::Dtx;
  if (e == "ins") return FileKind::Ins;
  if (e == "bib") return FileKind::Bib;
  return std::nullopt;
}

}  // namespace quorlix::incremental
