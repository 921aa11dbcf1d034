// Verbatim-like definitions: a command whose argument, or an environment whose
// body, TeX reads with changed character codes because its definition switches
// characters to category other (`\@makeother`, `\@sanitize`, `\dospecials`, a
// `\catcode` assignment to 12), directly or through the document's own
// commands. The lexer must then read that argument or body verbatim.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/hash.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"
#include "semantic/signature/signature.h"

namespace quorlix::semantic::define {

// What is recorded of one definition's body.
struct DefinitionBody {
  // The control-word names written in the body, without backslash, in text
  // order, repeats kept.
  base::Vec<base::SmallString> used_commands;
  // The body text itself changes character codes.
  bool changes_catcodes = false;
};

// Defined name to the body of its latest definition.
using BodyMap = base::HashMap<base::SmallString, DefinitionBody>;
using NameSet = base::HashSet<base::SmallString>;

// The names of the control words in `body`: after every backslash, the run of
// ASCII letters and `@` that directly follows it, when not empty. Each
// backslash starts a search of its own, so `\\foo` yields `foo`.
base::Vec<base::SmallString> commands_used_in(std::string_view body);

// Whether a body text changes character codes by one of the markers.
bool body_changes_catcodes(std::string_view body) noexcept;

// Records the body of a definition of `name`, replacing an earlier one. A
// definition without a body group has the empty body.
void record_definition_body(BodyMap& bodies, std::string_view name,
                            std::optional<base::SyntaxNode> body);

// Whether the command `name` changes character codes itself or through the
// commands its body uses. `visited` is shared by every name examined for one
// question: it ends cycles and examines each name once. Works with an explicit
// stack, so a chain of definitions of any length is safe.
bool is_verbatim_like(std::string_view name, const BodyMap& command_bodies, NameSet& visited);

// The answers of `is_verbatim_like` (with a fresh visited set) for every
// command of a body map at once: a command is verbatim-like exactly when a
// command whose body changes character codes is reachable from it through the
// used commands that have bodies. Found by one walk backwards from those
// commands, in time linear in the bodies.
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
// commands, so that many definitions that use one another are examined once
// in all rather than once per definition; the answers are those of
// `is_verbatim_like`.
class BodySelection {
 public:
  explicit BodySelection(const BodyMap& bodies) noexcept
      : at_(bodies.begin()), end_(bodies.end()) {}

 private:
  friend std::optional<base::SmallString> next_verbatim_command_definition(
      BodySelection&, const signature::SignatureDb&, const BodyMap&);
  friend std::optional<base::SmallString> next_verbatim_environment_definition(
      BodySelection&, const signature::SignatureDb&, const BodyMap&);

  const VerbatimLikeCommands& commands(const BodyMap& command_bodies) {
    if (!commands_) commands_.emplace(command_bodies);
    return *commands_;
  }

  BodyMap::const_iterator at_;
  BodyMap::const_iterator end_;
  std::optional<VerbatimLikeCommands> commands_;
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
