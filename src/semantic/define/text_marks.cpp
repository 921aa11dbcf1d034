/*
 * Sorts the backslashes of a text by the name that follows each, in a single scan, so that later
 * stages can look up offsets instead of reading the text again. `text_marks` first drops a
 * backslash whose next two bytes begin no name of interest, then switches on the first byte and
 * runs just the comparisons that byte allows. Matching is textual and knows nothing of tokens or
 * groups. The lists come out in ascending order, which `Search` relies on for its binary searches.
 */
#include "semantic/define/text_marks.h"

#include <initializer_list>

#include "semantic/define/backslashes.h"
#include "semantic/define/verbatim_like.h"

namespace quorlix::semantic::define {
namespace {

// Whether a definer's name begins `rest` (what follows a backslash).
bool starts_with_definer_name(std::string_view rest) noexcept {
  // The shortest name is `def`, so this also makes the reads of `rest[1]` and `rest[2]` below
  // valid.
  if (rest.size() < 3) return false;
  auto any = [rest](std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
      if (rest.starts_with(name)) return true;
    }
    return false;
  };
  // A prefix is enough: `\definecolor` passes as `def`, and the extra candidate is sorted out
  // later by `definition_kind`, which wants the exact name.
  switch (rest[0]) {
    case 'd': return rest[1] == 'e' && rest[2] == 'f';
    case 'e':
    case 'g':
    // `edef` needs a fourth byte, which the size check at the top does not promise.
    case 'x': return rest[1] == 'd' && rest.size() > 3 && rest[2] == 'e' && rest[3] == 'f';
    case 'n': return rest[1] == 'e' && any({"newcommand", "newenvironment"});
    case 'r': return rest[1] == 'e' && any({"renewcommand", "renewenvironment"});
    case 'p': return rest[1] == 'r' && rest.starts_with("providecommand");
    case 'D':
      return rest[1] == 'e' &&
             any({"DeclareRobustCommand", "DeclareDocumentCommand", "DeclareDocumentEnvironment"});
    case 'N': return rest[1] == 'e' && any({"NewDocumentCommand", "NewDocumentEnvironment"});
    case 'R': return rest[1] == 'e' && any({"RenewDocumentCommand", "RenewDocumentEnvironment"});
    case 'P':
      return rest[1] == 'r' && any({"ProvideDocumentCommand", "ProvideDocumentEnvironment"});
    default: return false;
  }
}

// The first two bytes of every name looked for.
constexpr BytePairs kScannedPairs = [] {
  // A name added to the switch in `text_marks` needs its pair here too, or the early return there
  // drops it unseen.
  BytePairs pairs;
  for (std::string_view name : {"be", "@m", "@s", "@d", "se", "ca", "do", "de", "ed", "gd", "xd", "ne",
                                "re", "pr", "De", "Ne", "Re", "Pr"}) {
    pairs.add(name);
  }
  return pairs;
}();

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

TextMarks text_marks(std::string_view text) {
  TextMarks marks;
  const char* const base = text.data();
  const char* const end = base + text.size();
  for_each_backslash(text, [&](std::uint32_t at) {
    const char* name = base + at + 1;
    // Each name looked for has more than two bytes and begins with one of
    // the pairs.
    if (end - name < 3 || !kScannedPairs.has(name)) return;
    const std::string_view rest(name, static_cast<std::size_t>(end - name));
    auto sectioning = [&] {
      for (std::string_view s : kSectioningNames) {
        // The whole name must match: `\@sect` followed by `{` or the text's end counts,
        // `\@section` does not.
        if (rest.size() >= s.size() && rest[1] == s[1] && rest.starts_with(s) &&
            (rest.size() == s.size() || !is_name_byte(rest[s.size()]))) {
          marks.sectioning.push_back(at);
        }
      }
    };
    switch (*name) {
      case 'b':
        // Not `\begingroup`; `\begin@x` and the like count, to be safe.
        if (rest.starts_with("begin") && (rest.size() == 5 || !is_ascii_letter(rest[5]))) {
          marks.begins.push_back(at);
        }
        return;
      case '@':
        // `substr(1)` drops the marker's own backslash, since `rest` starts after the one in the
        // text.
        if (rest.starts_with(kCatcodeMarkers[0].substr(1))) marks.markers[0].push_back(at);
        if (rest.starts_with(kCatcodeMarkers[1].substr(1))) marks.markers[1].push_back(at);
        sectioning();
        return;
      case 's':
        sectioning();
        return;
      case 'c':
        if (rest.starts_with(kCatcodeMarkers[3].substr(1))) marks.markers[3].push_back(at);
        return;
      case 'd':
        if (rest.starts_with(kCatcodeMarkers[2].substr(1))) marks.markers[2].push_back(at);
        if (starts_with_definer_name(rest)) marks.definers.push_back(at);
        return;
      case 'n': case 'r': case 'p': case 'e': case 'g': case 'x':
      case 'D': case 'N': case 'R': case 'P':
        if (starts_with_definer_name(rest)) marks.definers.push_back(at);
        return;
      default:
        return;
    }
  });
  return marks;
}

}  // namespace quorlix::semantic::define
