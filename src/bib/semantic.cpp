#include "bib/semantic.h"

#include <algorithm>
#include <array>
#include <optional>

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

// Entries sit at the top level in every tree the parser makes, but the walk
// goes through every node, so an entry anywhere is found. It runs on the
// green layer with the offsets added up on the way down, so that the model
// makes no cursor.
class EntryWalk {
 public:
  explicit EntryWalk(SyntaxNode root) {
    bib_syntax_kind_from_raw(root.raw_kind());
    frames_.reserve(16);
    push(root.green(), root.range().start);
  }

  // The next `Entry` or `StringEntry` node in preorder, or none at the end.
  std::optional<Placed> next() {
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      const GreenChild* c = top.next;
      if (c == top.end) {
        frames_.pop_back();
        continue;
      }
      top.next = next_node(c + 1, top.end);
      const BibSyntaxKind kind = bib_syntax_kind_from_raw(c->kind());
      const Placed child{c->node(), top.start + c->offset};
      push(child.green, child.start);
      if (kind == BibSyntaxKind::Entry || kind == BibSyntaxKind::StringEntry) return child;
    }
    return std::nullopt;
  }

 private:
  struct Frame {
    const GreenChild* next;
    const GreenChild* end;
    std::uint32_t start;
  };
  // Frames point at child nodes only: most children are tokens, which hold
  // no nodes, and a node without child nodes gets no frame.
  static const GreenChild* next_node(const GreenChild* c, const GreenChild* end) noexcept {
    while (c != end && c->is_token()) ++c;
    return c;
  }
  void push(const GreenNode* node, std::uint32_t start) {
    const GreenChild* end = node->children() + node->child_count;
    const GreenChild* first = next_node(node->children(), end);
    if (first != end) frames_.push_back(Frame{first, end, start});
  }
  base::Vec<Frame> frames_;
};

void collect_references(Placed entry, Model& model);

}  // namespace

base::SmallString lowercase_name(std::string_view text) {
  // Most names are short ASCII: lowercase them on the stack.
  if (text.size() <= base::SmallString::kInlineCapacity) {
    char buffer[base::SmallString::kInlineCapacity];
    bool ascii = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (static_cast<unsigned char>(c) >= 0x80) {
        ascii = false;
        break;
      }
      buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (ascii) return base::SmallString(std::string_view(buffer, text.size()));
  }
  // ICU copies ill-formed sequences through unchanged.
  base::String lowered = base::lowercase(text);
  return base::SmallString(std::string_view(lowered));
}

void collect_string_references(SyntaxNode entry, Model& model) {
  collect_references(Placed{entry.green(), entry.range().start}, model);
}

namespace {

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
      const GreenNode* literal = piece.node();
      for (std::uint32_t k = 0; k < literal->child_count; ++k) {
        const GreenChild& t = literal->child(k);
        BibSyntaxKind kind = bib_syntax_kind_from_raw(t.kind());
        if (!is_word_like(kind) || !t.is_token()) continue;
        if (kind == BibSyntaxKind::Word) {
          const std::uint32_t start = value_start + piece.offset;
          model.string_refs.push_back(StringReference{lowercase_name(t.token()->text()),
                                                      TextRange{start, start + literal->length},
                                                      false});
        }
        break;  // the first word or integer decides
      }
    }
  }
}

}  // namespace

Model bib_semantic_model(SyntaxNode root) {
  Model model;
  EntryWalk walk(root);
  while (std::optional<Placed> node = walk.next()) {
    const GreenNode* green = node->green;
    if (bib_syntax_kind_from_raw(green->kind) == BibSyntaxKind::Entry) {
      if (std::optional<NameWithRange> key = entry_key(green, node->start)) {
        BibEntry e;
        std::uint32_t type = first_child_node_index(green, BibSyntaxKind::EntryType);
        if (type != green->child_count) {
          if (std::optional<base::SmallString> text = word_text(green->child(type).node())) {
            e.entry_type = lowercase_name(*text);
          }
        }
        e.key = std::move(key->text);
        e.key_range = key->range;
        e.range = TextRange{node->start, node->start + green->length};
        model.entries.push_back(std::move(e));
      }
    } else if (std::optional<NameWithRange> name = string_definition_name(green, node->start)) {
      model.strings.push_back(StringDefinition{lowercase_name(name->text), name->range});
    }
    collect_references(*node, model);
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
