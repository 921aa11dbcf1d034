// Builds a BibTeX tree, driven by the grammar or from its events.
#pragma once

#include <span>
#include <string_view>

#include "base/hash.h"
#include "base/syntax_tree.h"
#include "bib/grammar.h"
#include "bib/lexer.h"

namespace quorlix::bib {

namespace detail {

// Shares the tokens of one tree by a policy fitted to bibliographies. The
// one-byte tokens (blanks, line ends, delimiters) are looked up by their
// byte. Tokens of up to 16 bytes (field names, short words, years) repeat
// often; their key is their bytes as two words with the kind and length, kept
// in the table itself, so a lookup touches one slot and no token. Longer
// tokens (titles' long words, DOIs, URLs, keys) are mostly unique, and each
// gets its own.
class TokenTable {
 public:
  TokenTable(base::GreenBuilder& builder, std::size_t tokens) : builder_(builder), seed_(base::next_map_seed()) {
    // Fewer than one token in sixteen is a new short one in real
    // bibliographies; the table holds half its slots before it doubles.
    std::size_t size = 256;
    while (size < tokens / 16 && size < (std::size_t{1} << 30)) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
  }

  void add(BibSyntaxKind kind, std::string_view text) {
    const std::uint16_t k = raw(kind);
    const std::size_t n = text.size();
    const base::GreenToken* t;
    if (n == 1) {
      const base::GreenToken*& known = bytes_[static_cast<unsigned char>(text[0])];
      if (known == nullptr || known->kind != k) known = builder_.new_token(k, text);
      t = known;
    } else if (n >= 2 && n <= 16) {
      t = short_token(k, text);
    } else {
      t = builder_.new_token(k, text);
    }
    builder_.add_token(t, text);
  }

 private:
  struct Slot {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint32_t tag = 0;  // kind and length; 0 marks an empty slot
    const base::GreenToken* token = nullptr;
  };

  // Out of line: the one-byte tokens, most tokens, stay a short inline path.
  const base::GreenToken* short_token(std::uint16_t k, std::string_view text);
  void grow();
  // Keyed by the tree's seed, so crafted texts cannot make the keys collide.
  std::size_t slot_hash(std::uint64_t a, std::uint64_t b, std::uint32_t tag) const noexcept;

  base::GreenBuilder& builder_;
  std::uint64_t seed_;
  base::Vec<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  const base::GreenToken* bytes_[256] = {};
};

}  // namespace detail

// Builds a BibTeX tree step by step under a `Root` node that it opens
// itself: the grammar drives it directly, and `build_bib_tree` replays
// events into it. `tokens` and `nodes` are about how many are to come.
class BibTreeSink {
 public:
  BibTreeSink(std::string_view text, std::size_t tokens, std::size_t nodes);
  BibTreeSink(const BibTreeSink&) = delete;
  BibTreeSink& operator=(const BibTreeSink&) = delete;

  void start(BibSyntaxKind kind) { builder_.start_node(raw(kind)); }
  void token(const BibToken& t) { shared_.add(t.kind, t.text()); }
  void finish() { builder_.finish_node(); }
  std::size_t open_nodes() const noexcept { return builder_.open_nodes(); }
  // Closes `Root`, which must be the only open node, and ends the build.
  base::GreenRoot finish_root();

 private:
  base::GreenBuilder builder_;
  detail::TokenTable shared_;
};

// Replays the events into a new tree under a `Root` node: a Start opens a
// node, a Token adds the token at its index, a Finish closes the innermost
// open node. `text` is the text the tokens are views into. A token index
// outside the list, or more Finish than Start events, or events that leave
// nodes open, are internal faults.
base::GreenRoot build_bib_tree(std::string_view text, std::span<const BibToken> tokens,
                               std::span<const BibParseEvent> events);

}  // namespace quorlix::bib
