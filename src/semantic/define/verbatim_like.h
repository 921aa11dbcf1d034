// Verbatim-like definitions: a command whose argument, or an environment whose
// body, TeX reads with changed character codes because its definition switches
// characters to category other (`\@makeother`, `\@sanitize`, `\dospecials`, a
// `\catcode` assignment to 12), directly or through the document's own
// commands. The lexer must then read that argument or body verbatim.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/alloc.h"
#include "base/arena.h"
#include "base/hash.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"
#include "signature/signature.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlix::semantic::define {

// A byte of a control-word name as these definitions read it: an ASCII
// letter or `@`.
inline constexpr std::array<bool, 256> kNameBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
  table['@'] = true;
  return table;
}();
inline bool is_name_byte(char c) noexcept { return kNameBytes[static_cast<unsigned char>(c)]; }

// Where the run of name bytes of `text` from `from` on ends: sixteen bytes
// at a time where as many are left, as a package's names are many.
inline std::size_t name_run_end(std::string_view text, std::size_t from) noexcept {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i below_a = _mm_set1_epi8('a' - 1);
  const __m128i above_z = _mm_set1_epi8('z' + 1);
  const __m128i at_sign = _mm_set1_epi8('@');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // Bytes from 0x80 on are negative here, so no letter; `@` folds to
    // a backquote, below `a`.
    const __m128i lower = _mm_or_si128(v, fold);
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, below_a), _mm_cmplt_epi8(lower, above_z));
    const __m128i name = _mm_or_si128(letter, _mm_cmpeq_epi8(v, at_sign));
    const auto other = static_cast<std::uint32_t>(~_mm_movemask_epi8(name) & 0xFFFF);
    if (other != 0) return i + static_cast<std::size_t>(std::countr_zero(other));
  }
#endif
  while (i < text.size() && is_name_byte(text[i])) ++i;
  return i;
}

// What is recorded of one definition's body.
struct DefinitionBody {
  // The control-word names written in the body, without backslash, in text
  // order, repeats kept. A view: the names belong to the `BodyIndex` that
  // read the body (or, in tests, to whoever built the record).
  std::span<const std::string_view> used_commands;
  // The body text itself changes character codes.
  bool changes_catcodes = false;
};

// Defined name to the body of its latest definition.
using BodyMap = base::HashMap<base::SmallString, DefinitionBody>;
using NameSet = base::HashSet<std::string_view>;

// The names of the control words in `body`: after every backslash, the run of
// ASCII letters and `@` that directly follows it, when not empty. Each
// backslash starts a search of its own, so `\\foo` yields `foo`. The names
// are views of `body`.
base::Vec<std::string_view> commands_used_in(std::string_view body);

// The markers, as substrings of a body: the first three alone, or the last
// two together.
inline constexpr std::array<std::string_view, 5> kCatcodeMarkers{"\\@makeother", "\\@sanitize",
                                                                 "\\dospecials", "\\catcode", "12"};

// Whether a body text changes character codes by one of the markers.
bool body_changes_catcodes(std::string_view body) noexcept;

// Reads definition bodies, which are slices of one document text. The bodies
// of nested definitions are nested slices: reading each anew would cost an
// outer body once for every definition inside it, so each outermost body is
// read once, and a body inside it is answered from that reading.
class BodyIndex {
 public:
  // The record of the body `text[start, end)`; `text` is the document text
  // (at least up to `end`), the same for every call.
  DefinitionBody read(std::string_view text, std::uint32_t start, std::uint32_t end);

 private:
  enum Marker : std::uint8_t { MakeOther, Sanitize, DoSpecials, Catcode, Twelve, kMarkers };
  // What one reading found, in the arena: names and markers in text order.
  struct Region {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::span<const std::string_view> names;  // commands_used_in of the region
    const std::uint32_t* name_at = nullptr;   // the backslash of each name
    std::array<std::span<const std::uint32_t>, kMarkers> markers;  // where each marker starts
  };

  Region read_region(std::string_view text, std::uint32_t start, std::uint32_t end);
  static DefinitionBody body_in(const Region& region, std::uint32_t start, std::uint32_t end);

  // Outermost bodies by start; they never overlap. A body that would overlap
  // one (which the groups of one tree never do) is read on its own and kept
  // out of this list.
  base::Vec<Region> regions_;
  base::Arena arena_;  // the regions' arrays, which the records view
  // Reused by every reading before its results go to the arena.
  base::Vec<std::string_view> scratch_names_;
  base::Vec<std::uint32_t> scratch_at_;
  std::array<base::Vec<std::uint32_t>, kMarkers> scratch_markers_;
  const char* text_ = nullptr;  // the one text all bodies are slices of
};

// `group_source_text` of a group as a view of the tree's text: the group's
// source without a leading `{` and without a trailing `}`.
std::string_view group_source_view(base::SyntaxNode group) noexcept;

// Records the body of a definition of `name`, replacing an earlier one. A
// definition without a body group has the empty body. The body text is the
// group's source without its outer braces.
// Returns the record as stored.
const DefinitionBody& record_definition_body(BodyIndex& index, BodyMap& bodies,
                                             std::string_view name,
                                             std::optional<base::SyntaxNode> body);

// Whether the command `name` changes character codes itself or through the
// commands its body uses. `visited` is shared by every name examined for one
// question: it ends cycles and examines each name once. Works with an explicit
// stack, so a chain of definitions of any length is safe.
bool is_verbatim_like(std::string_view name, const BodyMap& command_bodies, NameSet& visited);

// The answers of `is_verbatim_like` (with a fresh visited set) for every
// command of a body map at once: a command is verbatim-like exactly when a
// command whose body changes character codes is reachable from it through
// the used commands that have bodies. Found by one walk backwards from those
// commands, in time linear in the document rather than in the sum of the
// bodies' lengths (which nested definitions make quadratic).
class VerbatimLikeCommands {
 public:
  explicit VerbatimLikeCommands(const BodyMap& command_bodies);
  bool contains(std::string_view name) const noexcept;

 private:
  base::HashMap<std::string_view, std::uint32_t> index_;  // views of the map's keys
  base::Vec<std::uint8_t> verbatim_like_;                 // by index
};

// One pass over a body map, in the map's iteration order, advanced by the
// selections below. It keeps what the selections learn about the document's
// definitions, so that many definitions that use one another, or nest, are
// examined once in all rather than once per definition; the answers are
// those of `is_verbatim_like`.
class BodySelection {
 public:
  explicit BodySelection(const BodyMap& bodies) noexcept
      : at_(bodies.begin()), end_(bodies.end()), bodies_(&bodies) {}
  // A selection over `bodies` that takes over what `commands` (a command
  // selection over the same command bodies that this one's questions name)
  // learnt about the verbatim-like commands, so that it is not learnt twice.
  BodySelection(const BodyMap& bodies, BodySelection&& commands)
      : at_(bodies.begin()), end_(bodies.end()), bodies_(&bodies),
        commands_(std::move(commands.commands_)) {}

 private:
  friend std::optional<base::SmallString> next_verbatim_command_definition(
      BodySelection&, const signature::SignatureDb&, const BodyMap&);
  friend std::optional<base::SmallString> next_verbatim_environment_definition(
      BodySelection&, const signature::SignatureDb&, const BodyMap&);

  const VerbatimLikeCommands& commands(const BodyMap& command_bodies) {
    if (!commands_) commands_.emplace(command_bodies);
    return *commands_;
  }
  // For an environment selection: the bodies of the map that use a
  // verbatim-like command, by name.
  const base::HashSet<std::string_view>& using_verbatim_commands(const BodyMap& command_bodies);

  BodyMap::const_iterator at_;
  BodyMap::const_iterator end_;
  const BodyMap* bodies_;
  std::optional<VerbatimLikeCommands> commands_;
  std::optional<base::HashSet<std::string_view>> users_;
};

// The next command of the selection's map that has arguments in `db` and is
// verbatim-like, or none when the map is exhausted. A command without
// arguments is never verbatim.
std::optional<base::SmallString> next_verbatim_command_definition(BodySelection& selection,
                                                                  const signature::SignatureDb& db,
                                                                  const BodyMap& command_bodies);

// The next environment of the selection's map (environment bodies) that `db`
// defines and whose begin code changes character codes itself or through a
// command it uses, or none when the map is exhausted.
std::optional<base::SmallString> next_verbatim_environment_definition(
    BodySelection& selection, const signature::SignatureDb& db, const BodyMap& command_bodies);

}  // namespace quorlix::semantic::define
