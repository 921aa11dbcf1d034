#include "bib/tree_builder.h"

#include <cstring>

#include "base/fatal.h"

namespace quorlix::bib {

namespace detail {

std::size_t TokenTable::slot_hash(std::uint64_t a, std::uint64_t b, std::uint32_t tag) const noexcept {
  std::uint64_t h = (a ^ seed_) * 0x9E3779B97F4A7C15ull;
  h ^= ((b + tag) ^ (seed_ >> 7)) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  return static_cast<std::size_t>(h >> 32);
}

const base::GreenToken* TokenTable::short_token(std::uint16_t k, std::string_view text) {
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
  std::size_t i = slot_hash(a, b, tag) & mask_;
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

void TokenTable::grow() {
  base::Vec<Slot> bigger(slots_.size() * 2);
  const std::size_t mask = bigger.size() - 1;
  for (const Slot& s : slots_) {
    if (s.tag == 0) continue;
    std::size_t i = slot_hash(s.a, s.b, s.tag) & mask;
    while (bigger[i].tag != 0) i = (i + 1) & mask;
    bigger[i] = s;
  }
  slots_.swap(bigger);
  mask_ = mask;
}

}  // namespace detail

BibTreeSink::BibTreeSink(std::string_view text, std::size_t tokens, std::size_t nodes)
    : builder_(text, base::expected_tree_bytes(tokens, nodes + 1)), shared_(builder_, tokens) {
  // The node table starts smaller than a LaTeX text of this size would want
  // and grows when needed: smaller tables stay in cache.
  builder_.reserve(0, nodes / 2);
  builder_.start_node(raw(BibSyntaxKind::Root));
}

base::GreenRoot BibTreeSink::finish_root() {
  if (builder_.open_nodes() != 1) QUORLIX_FATAL("parse events left nodes open");
  builder_.finish_node();
  return builder_.finish();
}

base::GreenRoot build_bib_tree(std::string_view text, std::span<const BibToken> tokens,
                               std::span<const BibParseEvent> events) {
  // Each token comes once, each node as a Start and a Finish.
  const std::size_t nodes = events.size() > tokens.size() ? (events.size() - tokens.size()) / 2 : 0;
  BibTreeSink sink(text, tokens.size(), nodes);
  for (const BibParseEvent& event : events) {
    switch (event.tag) {
      case BibEventTag::Start:
        sink.start(event.kind);
        break;
      case BibEventTag::Token:
        if (event.token >= tokens.size()) QUORLIX_FATAL("token event past the last token");
        sink.token(tokens[event.token]);
        break;
      case BibEventTag::Finish:
        // The Root node is the sink's bottom frame; closing it here would
        // leave the following events outside any node.
        if (sink.open_nodes() <= 1) QUORLIX_FATAL("finish event without an open node");
        sink.finish();
        break;
      default:
        QUORLIX_FATAL("unknown parse event tag");
    }
  }
  return sink.finish_root();
}

}  // namespace quorlix::bib
