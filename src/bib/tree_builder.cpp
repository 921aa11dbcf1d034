#include "bib/tree_builder.h"

#include <cstring>

#include "base/fatal.h"
#include "base/hash.h"

namespace quorlix::bib {

namespace {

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
    // bibliographies (the table grows when more come);
    // the table holds half its slots before it doubles.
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

  const base::GreenToken* short_token(std::uint16_t k, std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    // Overlapping loads cover every byte of 2 to 16 bytes; with the length
    // in the tag, equal words mean equal texts.
    std::uint64_t a, b;
    if (n >= 8) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t x, y;
      std::memcpy(&x, p, 4);
      std::memcpy(&y, p + n - 4, 4);
      a = x;
      b = y;
    } else {
      std::uint16_t x, y;
      std::memcpy(&x, p, 2);
      std::memcpy(&y, p + n - 2, 2);
      a = x;
      b = y;
    }
    const std::uint32_t tag = (std::uint32_t{k} << 8) | static_cast<std::uint32_t>(n);
    std::uint64_t h = (a ^ seed_) * 0x9E3779B97F4A7C15ull;
    h ^= ((b + tag) ^ (seed_ >> 7)) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    std::size_t i = static_cast<std::size_t>(h >> 32) & mask_;
    for (;;) {
      Slot& s = slots_[i];
      if (s.tag == 0) break;
      if (s.tag == tag && s.a == a && s.b == b) return s.token;
      i = (i + 1) & mask_;
    }
    const base::GreenToken* t = builder_.new_token(k, text);
    slots_[i] = Slot{a, b, tag, t};
    if (++count_ * 2 > slots_.size()) grow();
    return t;
  }

  void grow() {
    base::Vec<Slot> bigger(slots_.size() * 2);
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& s : slots_) {
      if (s.tag == 0) continue;
      std::uint64_t h = (s.a ^ seed_) * 0x9E3779B97F4A7C15ull;
      h ^= ((s.b + s.tag) ^ (seed_ >> 7)) * 0xC2B2AE3D27D4EB4Full;
      h ^= h >> 29;
      std::size_t i = static_cast<std::size_t>(h >> 32) & mask;
      while (bigger[i].tag != 0) i = (i + 1) & mask;
      bigger[i] = s;
    }
    slots_.swap(bigger);
    mask_ = mask;
  }

  base::GreenBuilder& builder_;
  std::uint64_t seed_;
  base::Vec<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  const base::GreenToken* bytes_[256] = {};
};

}  // namespace

base::GreenRoot build_bib_tree(std::string_view text, std::span<const BibToken> tokens,
                               std::span<const BibParseEvent> events) {
  // Each token comes once, each node as a Start and a Finish.
  const std::size_t nodes = events.size() > tokens.size() ? (events.size() - tokens.size()) / 2 : 0;
  base::GreenBuilder builder(text, base::expected_tree_bytes(tokens.size(), nodes + 1));
  // The node table starts smaller than a LaTeX text of this size would want
  // and grows when needed: smaller tables stay in cache.
  builder.reserve(0, nodes / 2);
  TokenTable shared(builder, tokens.size());
  builder.start_node(raw(BibSyntaxKind::Root));
  for (const BibParseEvent& event : events) {
    switch (event.tag) {
      case BibEventTag::Start:
        builder.start_node(raw(event.kind));
        break;
      case BibEventTag::Token: {
        if (event.token >= tokens.size()) QUORLIX_FATAL("token event past the last token");
        const BibToken& t = tokens[event.token];
        shared.add(t.kind, t.text());
        break;
      }
      case BibEventTag::Finish:
        // The Root node is the builder's bottom frame; closing it here would
        // leave the following events outside any node.
        if (builder.open_nodes() <= 1) QUORLIX_FATAL("finish event without an open node");
        builder.finish_node();
        break;
      default:
        QUORLIX_FATAL("unknown parse event tag");
    }
  }
  if (builder.open_nodes() != 1) QUORLIX_FATAL("parse events left nodes open");
  builder.finish_node();
  return builder.finish();
}

}  // namespace quorlix::bib
