#include "bib/tree_builder.h"

#include <algorithm>
#include <cstring>

#include "base/fatal.h"

namespace quorlix::bib {

namespace {

// A power of two near `want`, within the bounds: small texts get small
// caches, which cost little to clear; large ones stay in the cache levels
// near the core.
std::size_t cache_slots(std::size_t want, std::size_t least, std::size_t most) {
  std::size_t n = least;
  while (n < want && n < most) n *= 2;
  return n;
}

}  // namespace

BibTreeSink::BibTreeSink(std::string_view text, std::size_t expected_bytes)
    : builder_(text, expected_bytes),
      seed_(base::next_map_seed()),
      words_(cache_slots(text.size() / 64, 64, 4096), seed_),
      names_(cache_slots(text.size() / 512, 32, 512), seed_ ^ 0x5bd1e995u),
      nodes_(cache_slots(text.size() / 256, 32, 1024), seed_ ^ 0x27d4eb2fu) {
  builder_.start_node(raw(BibSyntaxKind::Root));
}

const base::GreenToken* BibTreeSink::short_token(std::uint16_t k, std::string_view text) {
  const detail::ShortKey key = detail::short_key(std::uint32_t{k} << 8, text.data(), text.size());
  auto& slot = words_.slot(key);
  if (slot.holds(key)) return slot.element;
  const base::GreenToken* t = builder_.new_token(k, text);
  slot = {key.a, key.b, key.tag, t};
  return t;
}

void BibTreeSink::wrapped(BibSyntaxKind node, BibSyntaxKind kind, std::string_view text) {
  if (text.size() > 16) {
    builder_.start_node(raw(node));
    builder_.add_token(builder_.new_token(raw(kind), text), text);
    builder_.finish_node_new();
    return;
  }
  const detail::ShortKey key =
      detail::short_key((std::uint32_t{raw(node)} << 16) | (std::uint32_t{raw(kind)} << 8), text.data(),
                        text.size());
  auto& slot = names_.slot(key);
  if (slot.holds(key)) {
    builder_.add_node(slot.element, text);
  } else {
    builder_.start_node(raw(node));
    builder_.add_token(shared_token(raw(kind), text), text);
    slot = {key.a, key.b, key.tag, builder_.finish_node_new()};
  }
  last_shared_ = reinterpret_cast<std::uintptr_t>(slot.element);
}

void BibTreeSink::finish() {
  const base::GreenBuilder::OpenNode open = builder_.innermost();
  bool shareable = open.count <= 3;
  for (std::uint32_t i = 0; shareable && i < open.count; ++i) {
    const base::GreenChild& c = open.children[i];
    shareable = c.is_token() || c.bits == last_shared_;
  }
  if (!shareable) {
    builder_.finish_node_new();
    return;
  }
  const base::GreenNode* node = nodes_.find(open);
  if (node != nullptr) {
    builder_.finish_node_as(node);
  } else {
    node = builder_.finish_node_new();
    nodes_.remember(node);
  }
  last_shared_ = reinterpret_cast<std::uintptr_t>(node);
}

base::GreenRoot BibTreeSink::finish_root() {
  if (builder_.open_nodes() != 1) QUORLIX_FATAL("parse events left nodes open");
  builder_.finish_node_new();
  return builder_.finish();
}

namespace {

// What the first block holds: about what the trees of real bibliographies
// take (9 to 10 bytes a byte); texts that need more get more blocks.
std::size_t first_block_bytes(std::size_t size) noexcept { return size * 10 + 1024; }

}  // namespace

BibTreeWriter::BibTreeWriter(std::string_view text)
    : text_(text.data()),
      text_size_(text.size()),
      block_(base::GreenBlockWriter::CopyText{}, text, first_block_bytes(text.size())),
      cursor_(block_.cursor()),
      limit_(cursor_ + block_.room(cursor_)),
      block_start_(cursor_),
      children_capacity_(1024),
      children_(static_cast<base::GreenChild*>(base::allocate_bytes(children_capacity_ * sizeof(base::GreenChild)))),
      top_(children_),
      children_end_(children_ + children_capacity_),
      open_capacity_(256),
      open_(static_cast<Open*>(base::allocate_bytes(open_capacity_ * sizeof(Open)))),
      names_(cache_slots(text.size() / 512, 32, 512), base::next_map_seed()),
      nodes_(cache_slots(text.size() / 256, 32, 1024), base::next_map_seed()) {
  start(BibSyntaxKind::Root, 0);
}

BibTreeWriter::~BibTreeWriter() {
  base::release_bytes(children_, children_capacity_ * sizeof(base::GreenChild));
  base::release_bytes(open_, open_capacity_ * sizeof(Open));
}

void BibTreeWriter::finish_shared(const Open& o, base::GreenChild* first, std::uint32_t count,
                                  std::uint32_t end) {
  // Runs of equal nodes (a megabyte of `@`) find the last one without
  // hashing.
  const base::GreenNode* node = last_node_;
  bool same = node != nullptr && node->kind == o.kind && node->child_count == count;
  for (std::uint32_t i = 0; same && i < count; ++i) same = node->child(i).bits == first[i].bits;
  if (!same) node = nodes_.find(base::GreenBuilder::OpenNode{o.kind, first, count});
  if (node == nullptr) {
    const std::size_t size = sizeof(base::GreenNode) + sizeof(base::GreenChild) * std::size_t{count};
    if (static_cast<std::size_t>(limit_ - cursor_) < size) extend(size, end);
    node = block_.node(cursor_, o.kind, end - o.start, first, count);
    nodes_.remember(node);
  }
  top_ = first;
  elements_ += count;
  base_ = open_[open_count_ - 1].start;
  last_shared_ = reinterpret_cast<std::uintptr_t>(node);
  last_node_ = node;
  const bool leaf = has_node_ == 0;
  has_node_ = o.outer_has_node;
  push_node(reinterpret_cast<std::uintptr_t>(node), o.start - base_, o.kind, leaf);
}

void BibTreeWriter::grow_open() {
  auto* bigger = static_cast<Open*>(base::allocate_bytes(2 * open_capacity_ * sizeof(Open)));
  std::memcpy(bigger, open_, open_count_ * sizeof(Open));
  base::release_bytes(open_, open_capacity_ * sizeof(Open));
  open_ = bigger;
  open_capacity_ *= 2;
}

void BibTreeWriter::grow_children() {
  const std::size_t used = static_cast<std::size_t>(top_ - children_);
  auto* bigger =
      static_cast<base::GreenChild*>(base::allocate_bytes(2 * children_capacity_ * sizeof(base::GreenChild)));
  std::memcpy(bigger, children_, used * sizeof(base::GreenChild));
  base::release_bytes(children_, children_capacity_ * sizeof(base::GreenChild));
  children_ = bigger;
  children_capacity_ *= 2;
  top_ = children_ + used;
  children_end_ = children_ + children_capacity_;
}

void BibTreeWriter::extend(std::size_t need, std::uint32_t at) {
  // The rest of the text at the rate so far, and a quarter more, so that a
  // text needs few blocks however far it is from the estimate; and at least
  // an eighth of what is placed so far, so that nodes closed all at the end
  // (a text that leaves its groups open) need few blocks too.
  placed_before_ += static_cast<std::size_t>(cursor_ - block_start_);
  const std::size_t rate = placed_before_ / (at > 0 ? at : 1) + 1;
  const std::size_t rest = (text_size_ - at) * rate;
  block_.extend(cursor_, need + std::max(rest + rest / 4, placed_before_ / 8) + 4096);
  limit_ = cursor_ + block_.room(cursor_);
  block_start_ = cursor_;
}

base::GreenRoot BibTreeWriter::finish_root() {
  if (open_count_ != 1) QUORLIX_FATAL("parse events left nodes open");
  const Open o = pop_open();
  base::GreenChild* first = children_ + o.first_child;
  const auto count = static_cast<std::uint32_t>(top_ - first);
  const std::size_t size = sizeof(base::GreenNode) + sizeof(base::GreenChild) * std::size_t{count};
  if (static_cast<std::size_t>(limit_ - cursor_) < size) extend(size, static_cast<std::uint32_t>(text_size_));
  const base::GreenNode* root = place_node(o.kind, static_cast<std::uint32_t>(text_size_), first, count);
  open_count_ = 0;
  return block_.finish(root, elements_ + count + 1, cursor_);
}

base::GreenRoot build_bib_tree(std::string_view text, std::span<const BibToken> tokens,
                               std::span<const BibParseEvent> events) {
  // Each token comes once, each node as a Start and a Finish.
  const std::size_t nodes = events.size() > tokens.size() ? (events.size() - tokens.size()) / 2 : 0;
  BibTreeSink sink(text, base::expected_tree_bytes(tokens.size(), nodes + 1));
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
