#include "bib/semantic.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/hash.h"
#include "base/text.h"
#include "bib/syntax.h"

namespace quorlix::bib::semantic {

namespace {

using base::GreenChild;
using base::GreenNode;
using base::SyntaxNode;
using base::TextRange;

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// A green node and where it starts in the text.
struct Placed {
  const GreenNode* green;
  std::uint32_t start;
};

void collect_references(Placed entry, Model& model);

}  // namespace

base::SmallString lowercase_name(std::string_view text) {
  // Most names are short ASCII: lowercase them on the stack, eight bytes at
  // a time (the buffer's tail is zeros, which stay zeros).
  if (text.size() <= base::SmallString::kInlineCapacity) {
    std::uint64_t words[3] = {0, 0, 0};
    std::memcpy(words, text.data(), text.size());
    std::uint64_t high = 0;
    for (std::uint64_t& w : words) {
      constexpr std::uint64_t kOnes = 0x0101010101010101ull;
      high |= w;
      // Per byte below 0x80: its top bit set from 'A' on, and from past 'Z'.
      const std::uint64_t from_a = w + kOnes * (0x80 - 'A');
      const std::uint64_t past_z = w + kOnes * (0x80 - 'Z' - 1);
      const std::uint64_t upper = from_a & ~past_z & kOnes * 0x80;
      w |= upper >> 2;
    }
    if ((high & 0x8080808080808080ull) == 0) {
      return base::SmallString(std::string_view(reinterpret_cast<const char*>(words), text.size()));
    }
  }
  // ICU copies ill-formed sequences through unchanged.
  base::String lowered = base::lowercase(text);
  return base::SmallString(std::string_view(lowered));
}

void collect_string_references(SyntaxNode entry, Model& model) {
  collect_references(Placed{entry.green(), entry.range().start}, model);
}

namespace {

// The reference a `Literal` starting at `start` makes, if any: its first
// word or integer decides.
void literal_reference(const GreenNode* literal, std::uint32_t start, Model& model) {
  for (std::uint32_t k = 0; k < literal->child_count; ++k) {
    const GreenChild& t = literal->child(k);
    BibSyntaxKind kind = bib_syntax_kind_from_raw(t.kind());
    if (!is_word_like(kind) || !t.is_token()) continue;
    if (kind == BibSyntaxKind::Word) {
      model.string_refs.push_back(
          StringReference{lowercase_name(t.token()->text()), TextRange{start, start + literal->length}, false});
    }
    return;
  }
}

void collect_references(Placed entry, Model& model) {
  const GreenNode* green = entry.green;
  for (std::uint32_t i = 0; i < green->child_count; ++i) {
    const GreenChild& c = green->child(i);
    if (bib_syntax_kind_from_raw(c.kind()) != BibSyntaxKind::Field || c.is_token()) continue;
    const GreenNode* field = c.node();
    const std::uint32_t v = first_child_node_index(field, BibSyntaxKind::Value);
    if (v == field->child_count) continue;
    const GreenNode* value = field->child(v).node();
    const std::uint32_t value_start = entry.start + c.offset + field->child(v).offset;
    for (std::uint32_t j = 0; j < value->child_count; ++j) {
      const GreenChild& piece = value->child(j);
      if (bib_syntax_kind_from_raw(piece.kind()) != BibSyntaxKind::Literal || piece.is_token()) continue;
      literal_reference(piece.node(), value_start + piece.offset, model);
    }
  }
}

}  // namespace

namespace {

void add_entry(Placed entry, Model& model, base::String& joined) {
  const GreenNode* green = entry.green;
  const std::uint32_t key_index = first_child_node_index(green, BibSyntaxKind::EntryKey);
  if (key_index == green->child_count) return;
  const GreenChild& k = green->child(key_index);
  const std::string_view key = word_view(k.node(), joined);
  if (key.empty()) return;
  BibEntry& e = model.entries.emplace_back();
  e.key = base::SmallString(key);
  e.key_range = TextRange{entry.start + k.offset, entry.start + k.offset + k.node()->length};
  e.range = TextRange{entry.start, entry.start + green->length};
  const std::uint32_t type = first_child_node_index(green, BibSyntaxKind::EntryType);
  if (type != green->child_count) {
    const std::string_view text = word_view(green->child(type).node(), joined);
    if (!text.empty()) e.entry_type = lowercase_name(text);
  }
}

void add_string_definition(Placed entry, Model& model, base::String& joined) {
  const GreenNode* green = entry.green;
  const std::uint32_t field = first_child_node_index(green, BibSyntaxKind::Field);
  if (field == green->child_count) return;
  const GreenChild& f = green->child(field);
  const std::uint32_t name = first_child_node_index(f.node(), BibSyntaxKind::FieldName);
  if (name == f.node()->child_count) return;
  const GreenChild& n = f.node()->child(name);
  const std::string_view text = word_view(n.node(), joined);
  if (text.empty()) return;
  const std::uint32_t name_start = entry.start + f.offset + n.offset;
  model.strings.push_back(
      StringDefinition{lowercase_name(text), TextRange{name_start, name_start + n.node()->length}});
}


// The model's lists in tree order, walking every node once in preorder on
// the green layer with the offsets added up on the way down, so that the
// model makes no cursor. The references of an entry are collected on the
// way through its fields: a frame knows what its node is to the entry
// above it, and the kinds converted are those that looking the references
// up from the entry would convert. Entries sit at the top level in every
// tree the parser makes, but the walk goes through every node, so an entry
// anywhere is found; an entry inside another one would put its references
// among the outer one's, and such a tree is walked again entry by entry
// (false is returned, with the lists to be cleared).
bool walk_model(const GreenNode* top, std::uint32_t top_start, Model& model) {
  enum class Role : std::uint8_t { Plain, Entry, Field, FirstValue };
  // The innermost frame lives in locals; the ones around it on a stack.
  struct Frame {
    const GreenChild* next;
    const GreenChild* end;
    std::uint32_t start;
    Role role;
    bool value_seen;  // Field: its first `Value` was entered
  };
  base::Vec<Frame> stack;
  stack.reserve(64);
  std::size_t entries_open = 0;
  base::String joined;
  const GreenChild* c = top->children();
  const GreenChild* end = c + top->child_count;
  std::uint32_t base = top_start;
  Role role = Role::Plain;
  bool value_seen = false;
  for (;;) {
    if (role == Role::Plain || (role == Role::Field && value_seen)) {
      while (c != end && c->is_token()) ++c;
    } else {
      while (c != end && c->is_token()) {
        bib_syntax_kind_from_raw(c->kind());
        ++c;
      }
    }
    if (c == end) {
      entries_open -= role == Role::Entry;
      if (stack.empty()) return true;
      const Frame& f = stack.back();
      c = f.next;
      end = f.end;
      base = f.start;
      role = f.role;
      value_seen = f.value_seen;
      stack.pop_back();
      continue;
    }
    const GreenChild& child = *c++;
    const BibSyntaxKind kind = bib_syntax_kind_from_raw(child.kind());
    const GreenNode* node = child.node();
    const std::uint32_t start = base + child.offset;
    Role inner = Role::Plain;
    // Nodes whose children the entry's look-ups read are entered even when
    // they hold only tokens, whose kinds those look-ups convert.
    bool enter = child.reserved != GreenChild::kNoChildNodes;
    if (kind == BibSyntaxKind::Entry || kind == BibSyntaxKind::StringEntry) {
      if (entries_open != 0) return false;
      if (!enter) {
        // Only tokens (an entry broken off after its `@`): no key, name or
        // field to look up, and the look-ups would convert every kind.
        bib_syntax_kind_from_raw(node->kind);
        for (std::uint32_t i = 0; i < node->child_count; ++i) bib_syntax_kind_from_raw(node->child(i).kind());
        continue;
      }
      const Placed entry{node, start};
      if (bib_syntax_kind_from_raw(node->kind) == BibSyntaxKind::Entry) {
        add_entry(entry, model, joined);
      } else {
        add_string_definition(entry, model, joined);
      }
      inner = Role::Entry;
      enter = true;
    } else if (role == Role::Entry) {
      if (kind == BibSyntaxKind::Field) {
        // Most fields are a name, `=` and a value of pieces that hold only
        // tokens: such a field is walked here, without frames. At the first
        // node that needs one, the walk goes on from there with frames.
        const GreenChild* f = node->children();
        const GreenChild* const f_end = f + node->child_count;
        const GreenChild* v = nullptr;  // in the first `Value`: where it stopped
        const GreenChild* v_end = nullptr;
        bool seen = false;
        for (; f != f_end; ++f) {
          if (f->is_token()) {
            if (!seen) bib_syntax_kind_from_raw(f->kind());
            continue;
          }
          const BibSyntaxKind fk = bib_syntax_kind_from_raw(f->kind());
          if (fk == BibSyntaxKind::Entry || fk == BibSyntaxKind::StringEntry) break;
          if (!seen && fk == BibSyntaxKind::Value) {
            const GreenNode* value = f->node();
            v = value->children();
            v_end = v + value->child_count;
            const std::uint32_t value_start = start + f->offset;
            for (; v != v_end; ++v) {
              const BibSyntaxKind vk = bib_syntax_kind_from_raw(v->kind());
              if (v->is_token()) continue;
              if (vk == BibSyntaxKind::Entry || vk == BibSyntaxKind::StringEntry) break;
              if (v->reserved != GreenChild::kNoChildNodes && v->node()->child_count != 0) break;
              if (vk == BibSyntaxKind::Literal) literal_reference(v->node(), value_start + v->offset, model);
            }
            seen = true;
            if (v != v_end) break;
            v = nullptr;
            continue;
          }
          if (f->reserved != GreenChild::kNoChildNodes && f->node()->child_count != 0) break;
        }
        if (f == f_end) continue;
        // Frames from the node that stopped the walk on: the entry's rest,
        // the field's, and the value's when it stopped inside it.
        stack.push_back(Frame{c, end, base, role, value_seen});
        if (v != nullptr) {
          stack.push_back(Frame{f + 1, f_end, start, Role::Field, true});
          c = v;
          end = v_end;
          base = start + f->offset;
          role = Role::FirstValue;
        } else {
          c = f;
          end = f_end;
          base = start;
          role = Role::Field;
        }
        value_seen = v == nullptr && seen;
        continue;
      }
    } else if (role == Role::Field) {
      if (kind == BibSyntaxKind::Value && !value_seen) {
        value_seen = true;
        inner = Role::FirstValue;
        enter = true;
      }
    } else if (role == Role::FirstValue && kind == BibSyntaxKind::Literal) {
      literal_reference(node, start, model);
    }
    if (!enter || node->child_count == 0) continue;
    stack.push_back(Frame{c, end, base, role, value_seen});
    c = node->children();
    end = c + node->child_count;
    base = start;
    role = inner;
    value_seen = false;
    entries_open += inner == Role::Entry;
  }
}

// The same lists for any tree: every node in preorder, each entry's
// references looked up from the entry when it is reached.
void model_by_entries(const GreenNode* top, std::uint32_t top_start, Model& model) {
  struct Frame {
    const GreenChild* next;
    const GreenChild* end;
    std::uint32_t start;
  };
  base::Vec<Frame> stack;
  base::String joined;
  stack.push_back(Frame{top->children(), top->children() + top->child_count, top_start});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const GreenChild* c = f.next;
    while (c != f.end && c->is_token()) ++c;
    if (c == f.end) {
      stack.pop_back();
      continue;
    }
    f.next = c + 1;
    const BibSyntaxKind kind = bib_syntax_kind_from_raw(c->kind());
    const Placed node{c->node(), f.start + c->offset};
    if (kind == BibSyntaxKind::Entry || kind == BibSyntaxKind::StringEntry) {
      if (bib_syntax_kind_from_raw(node.green->kind) == BibSyntaxKind::Entry) {
        add_entry(node, model, joined);
      } else {
        add_string_definition(node, model, joined);
      }
      collect_references(node, model);
    }
    const GreenChild* first = node.green->children();
    stack.push_back(Frame{first, first + node.green->child_count, node.start});
  }
}

}  // namespace

Model bib_semantic_model(SyntaxNode root) {
  Model model;
  const GreenNode* top = root.green();
  bib_syntax_kind_from_raw(top->kind);
  if (!walk_model(top, root.range().start, model)) {
    model.entries.clear();
    model.strings.clear();
    model.string_refs.clear();
    model_by_entries(top, root.range().start, model);
  }

  base::HashSet<base::SmallString> keys;
  keys.reserve(model.entries.size());
  for (BibEntry& e : model.entries) {
    e.duplicate = !keys.insert(lowercase_name(e.key)).second;
  }

  if (!model.string_refs.empty()) {
    base::HashSet<base::SmallString> defined;
    defined.reserve(model.strings.size() + kMonths.size());
    for (const StringDefinition& d : model.strings) defined.insert(d.name);
    for (std::string_view month : kMonths) defined.insert(base::SmallString(month));
    for (StringReference& r : model.string_refs) r.defined = defined.contains(r.name);
  }
  return model;
}

bool bib_model_equal(const Model& a, const Model& b) {
  auto same_entry = [](const BibEntry& x, const BibEntry& y) {
    return x.duplicate == y.duplicate && x.entry_type == y.entry_type && x.key == y.key &&
           x.key_range == y.key_range && x.range == y.range;
  };
  auto same_string = [](const StringDefinition& x, const StringDefinition& y) {
    return x.name == y.name && x.range == y.range;
  };
  auto same_ref = [](const StringReference& x, const StringReference& y) {
    return x.defined == y.defined && x.name == y.name && x.range == y.range;
  };
  return std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end(), same_entry) &&
         std::equal(a.strings.begin(), a.strings.end(), b.strings.begin(), b.strings.end(), same_string) &&
         std::equal(a.string_refs.begin(), a.string_refs.end(), b.string_refs.begin(),
                    b.string_refs.end(), same_ref);
}

base::Vec<base::SmallString> cite_names(const Model& model) {
  base::Vec<base::SmallString> names;
  names.reserve(model.entries.size());
  for (const BibEntry& e : model.entries) names.push_back(e.key);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace quorlix::bib::semantic
