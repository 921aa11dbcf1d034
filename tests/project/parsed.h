// A LaTeX text parsed as the project model parses a file of its kind, with a
// cursor view of its tree, and a thread with a given stack for deep inputs.
#pragma once

#include <pthread.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "base/syntax_tree.h"
#include "semantic/parse_latex.h"
#include "syntax/kind.h"

namespace quorlix::test {

enum class Conventions { Document, AtLetter, Dtx };

struct Parsed {
  explicit Parsed(std::string_view text, Conventions conventions = Conventions::Document)
      : document(semantic::parse_latex_with_options(text, conventions == Conventions::AtLetter,
                                                    conventions == Conventions::Dtx)),
        view(document.root) {}
  base::SyntaxNode root() const { return view.root(); }

  ParsedDocument document;
  base::TreeView view;
};

// A path rendered for comparison: its bytes, or "<none>".
inline std::string shown(const std::optional<base::Path>& path) {
  return path ? std::string(path->bytes()) : std::string("<none>");
}

inline void run_with_stack(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

using Build = std::function<void(base::GreenBuilder&)>;

// A Root holding a tree `depth` levels deep, built straight with the tree
// builder: the parser flattens nesting past its limit, so only a built tree
// reaches such depths. `open` starts a level, `close` ends it.
inline base::GreenRoot deep_tree(std::size_t depth, const Build& open, const Build& inner,
                                 const Build& close) {
  base::GreenBuilder b;
  b.start_node(syntax::raw(syntax::SyntaxKind::Root));
  for (std::size_t i = 0; i < depth; ++i) open(b);
  inner(b);
  for (std::size_t i = 0; i < depth; ++i) close(b);
  b.finish_node();
  return b.finish();
}

// Helpers for the builder steps of common shapes.
inline void token(base::GreenBuilder& b, syntax::SyntaxKind kind, std::string_view text) {
  b.token(syntax::raw(kind), text);
}
// `\name{arg}` as the grammar shapes it: Command(ControlWord BraceGroup(...)).
inline void command_with_argument(base::GreenBuilder& b, std::string_view control_word,
                                  std::string_view argument) {
  using K = syntax::SyntaxKind;
  b.start_node(syntax::raw(K::Command));
  token(b, K::ControlWord, control_word);
  b.start_node(syntax::raw(K::BraceGroup));
  token(b, K::LBrace, "{");
  token(b, K::Word, argument);
  token(b, K::RBrace, "}");
  b.finish_node();
  b.finish_node();
}
inline void open_brace_group(base::GreenBuilder& b) {
  b.start_node(syntax::raw(syntax::SyntaxKind::BraceGroup));
  token(b, syntax::SyntaxKind::LBrace, "{");
}
inline void close_brace_group(base::GreenBuilder& b) {
  token(b, syntax::SyntaxKind::RBrace, "}");
  b.finish_node();
}

// `open` repeated `depth` times, `inner`, then `close` repeated.
inline std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                          std::string_view close) {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

}  // namespace quorlix::test
