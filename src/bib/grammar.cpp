#include "bib/grammar.h"

#include "base/fatal.h"
#include "base/small_string.h"
#include "bib/tree_builder.h"

namespace quorlix::bib {

namespace {

using K = BibSyntaxKind;

inline bool at_end(const BibParserState& s) noexcept { return s.pos >= s.token_count(); }

// The current token's kind; only called when not at the end.
inline K current(const BibParserState& s) noexcept { return s.tokens[s.pos].kind; }

inline bool current_is(const BibParserState& s, K kind) noexcept {
  return !at_end(s) && current(s) == kind;
}

[[gnu::always_inline]] inline void start(BibParserState& s, K kind) {
  if (s.sink != nullptr) {
    s.sink->start(kind);
  } else {
    s.events.push_back(BibParseEvent{BibEventTag::Start, kind, 0});
  }
}

[[gnu::always_inline]] inline void finish(BibParserState& s) {
  if (s.sink != nullptr) {
    s.sink->finish();
  } else {
    s.events.push_back(BibParseEvent{BibEventTag::Finish, K::Root, 0});
  }
}

[[gnu::always_inline]] inline void consume(BibParserState& s) {
  if (s.sink != nullptr) {
    s.sink->token(s.tokens[s.pos]);
  } else {
    s.events.push_back(BibParseEvent{BibEventTag::Token, K::Root, s.pos});
  }
  ++s.pos;
}

inline void consume_trivia(BibParserState& s) {
  while (!at_end(s) && is_trivia(current(s))) consume(s);
}

// The first token at or after `from` that is not trivia, or the token count.
inline std::uint32_t skip_trivia_from(const BibParserState& s, std::uint32_t from) noexcept {
  while (from < s.token_count() && is_trivia(s.tokens[from].kind)) ++from;
  return from;
}

// The end of the run of adjacent `Word` and `Integer` tokens from `from`.
inline std::uint32_t word_run_end(const BibParserState& s, std::uint32_t from) noexcept {
  while (from < s.token_count() && is_word_like(s.tokens[from].kind)) ++from;
  return from;
}

inline void consume_word_run(BibParserState& s) {
  while (!at_end(s) && is_word_like(current(s))) consume(s);
}

// Whether the text equals `lower` (ASCII lower case) once its ASCII
// letters are lowercased; other bytes compare as they are.
bool equals_ascii_lowered(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The node kind of the entry whose `@` is the current token, decided by
// looking ahead without consuming.
K entry_kind(const BibParserState& s) noexcept {
  std::uint32_t next = skip_trivia_from(s, s.pos + 1);
  if (next >= s.token_count() || s.tokens[next].kind != K::Word) return K::Entry;
  std::string_view word = s.tokens[next].text();
  if (equals_ascii_lowered(word, "preamble")) return K::PreambleEntry;
  if (equals_ascii_lowered(word, "comment")) return K::CommentEntry;
  if (equals_ascii_lowered(word, "string")) return K::StringEntry;
  return K::Entry;
}

void string_body(BibParserState& s, K closer) {
  if (!at_end(s)) {
    consume_trivia(s);
    if (!at_end(s)) {
      if (is_word_like(current(s))) {
        bib_field(s, closer);
      } else if (current(s) != closer) {
        bib_push_error(s, "expected `name = value` in @string");
      }
    }
  }
  bib_entry_close(s, closer);
}

void preamble_body(BibParserState& s, K closer) {
  if (!at_end(s)) {
    consume_trivia(s);
    if (!at_end(s) && current(s) != closer) bib_value(s, closer);
  }
  bib_entry_close(s, closer);
}

void comment_body(BibParserState& s, K closer) {
  for (;;) {
    if (at_end(s)) {
      bib_push_error(s, "unterminated @comment");
      return;
    }
    K kind = current(s);
    if (kind == closer) {
      consume(s);
      return;
    }
    if (kind == K::LBrace) {
      bib_brace_group(s);
    } else {
      consume(s);
    }
  }
}

void entry_body(BibParserState& s, K closer) {
  if (!at_end(s)) consume_trivia(s);
  if (!at_end(s) && is_word_like(current(s))) {
    // A run followed by `=` is the first field's name, not a key.
    std::uint32_t after = skip_trivia_from(s, word_run_end(s, s.pos));
    if (!(after < s.token_count() && s.tokens[after].kind == K::Equals)) {
      start(s, K::EntryKey);
      consume_word_run(s);
      finish(s);
    }
  }
  bool previous_complete = false;
  for (;;) {
    consume_trivia(s);
    if (at_end(s)) {
      bib_push_error(s, "unterminated entry");
      return;
    }
    K kind = current(s);
    if (kind == closer) {
      consume(s);
      return;
    }
    if (kind == K::Comma) {
      consume(s);
      previous_complete = false;
      continue;
    }
    if (kind == K::At) {
      // The `@` starts the next entry.
      bib_push_error(s, "unterminated entry");
      return;
    }
    if (previous_complete) bib_push_error(s, "expected `,` between fields");
    previous_complete = bib_field(s, closer);
  }
}

// One entry; the current token is its `@`.
void entry(BibParserState& s, K kind) {
  consume(s);
  if (at_end(s)) {
    bib_push_error(s, "expected an entry type after `@`");
    return;
  }
  consume_trivia(s);
  if (!current_is(s, K::Word)) {
    bib_push_error(s, "expected an entry type after `@`");
    return;
  }
  start(s, K::EntryType);
  consume(s);
  finish(s);
  consume_trivia(s);
  if (at_end(s) || (current(s) != K::LBrace && current(s) != K::LParen)) {
    bib_push_error(s, "expected `{` or `(` after the entry type");
    return;
  }
  K closer = current(s) == K::LBrace ? K::RBrace : K::RParen;
  consume(s);
  switch (kind) {
    case K::StringEntry: string_body(s, closer); break;
    case K::PreambleEntry: preamble_body(s, closer); break;
    case K::CommentEntry: comment_body(s, closer); break;
    default: entry_body(s, closer); break;
  }
}

// The rest of a quoted string after its opening quote.
void quoted_rest(BibParserState& s) {
  for (;;) {
    if (at_end(s)) {
      bib_push_error(s, "unterminated `\"`");
      return;
    }
    K kind = current(s);
    if (kind == K::LBrace) {
      bib_brace_group(s);
    } else {
      consume(s);
      if (kind == K::Quote) return;
    }
  }
}

}  // namespace

void bib_push_error(BibParserState& s, std::string_view message) {
  std::uint32_t start_offset;
  std::uint32_t end_offset;
  if (at_end(s)) {
    start_offset = end_offset = static_cast<std::uint32_t>(s.text.size());
  } else {
    const BibToken& t = s.tokens[s.pos];
    start_offset = static_cast<std::uint32_t>(t.data - s.text.data());
    end_offset = start_offset + t.size;
  }
  s.errors.push_back(BibErrorRecord{message, start_offset, end_offset});
}

void bib_brace_group(BibParserState& s) {
  // Nested groups are counted, not recursed into: a text of 100,000 opening
  // braces nests as deep as it is long. Each group still gets its node and,
  // when the text ends inside it, its own error, innermost first.
  start(s, K::BraceGroup);
  consume(s);
  std::uint32_t depth = 1;
  while (depth > 0) {
    if (at_end(s)) {
      for (; depth > 0; --depth) {
        bib_push_error(s, "unterminated `{`");
        finish(s);
      }
      return;
    }
    K kind = current(s);
    if (kind == K::LBrace) {
      start(s, K::BraceGroup);
      consume(s);
      ++depth;
    } else if (kind == K::RBrace) {
      consume(s);
      finish(s);
      --depth;
    } else {
      consume(s);
    }
  }
}

void bib_entry_close(BibParserState& s, K closer) {
  consume_trivia(s);
  if (at_end(s)) {
    bib_push_error(s, "unterminated entry");
  } else if (current(s) != closer) {
    bib_push_error(s, "expected the closing delimiter");
  } else {
    consume(s);
  }
}

bool bib_field(BibParserState& s, K closer) {
  start(s, K::Field);
  bool complete = false;
  if (!at_end(s) && is_word_like(current(s))) {
    start(s, K::FieldName);
    consume_word_run(s);
    finish(s);
    consume_trivia(s);
    if (current_is(s, K::Equals)) {
      consume(s);
      consume_trivia(s);
      bib_value(s, closer);
      complete = true;
    } else {
      bib_push_error(s, "expected `=` after the field name");
    }
  } else {
    bib_push_error(s, "expected a field name");
    // Callers never call this at the end; the check keeps the step total.
    if (!at_end(s)) consume(s);
  }
  finish(s);
  return complete;
}

void bib_value(BibParserState& s, K closer) {
  start(s, K::Value);
  for (;;) {
    K kind = at_end(s) ? K::Root : current(s);
    if (is_word_like(kind)) {
      start(s, K::Literal);
      consume(s);
      finish(s);
    } else if (kind == K::LBrace) {
      bib_brace_group(s);
    } else if (kind == K::Quote) {
      start(s, K::QuotedString);
      consume(s);
      quoted_rest(s);
      finish(s);
    } else {
      bib_push_error(s, "expected a value");
    }
    if (at_end(s)) break;
    std::uint32_t next = skip_trivia_from(s, s.pos);
    if (next >= s.token_count() || s.tokens[next].kind != K::Hash) break;
    consume_trivia(s);
    consume(s);  // the `#`
    consume_trivia(s);
    if (at_end(s) || current(s) == closer) break;
  }
  finish(s);
}

void bib_entries(BibParserState& s) {
  for (;;) {
    consume_trivia(s);
    if (at_end(s)) return;
    if (current(s) != K::At) {
      start(s, K::Junk);
      while (!at_end(s) && current(s) != K::At) consume(s);
      finish(s);
      continue;
    }
    K kind = entry_kind(s);
    start(s, kind);
    entry(s, kind);
    finish(s);
  }
}

ParsedBibDocument parse_bib(std::string_view text) {
  ParsedBibDocument document;
  base::Vec<BibErrorRecord> errors;
  {
    base::Vec<BibToken> tokens = lex_bib(text);
    // The tree is built as the grammar goes: no event list is written and
    // read back. About a node per three tokens in real bibliographies.
    BibTreeSink sink(text, tokens.size(), tokens.size() / 3);
    BibParserState state(text, tokens);
    state.sink = &sink;
    bib_entries(state);
    errors = std::move(state.errors);
    document.root = sink.finish_root();
  }
  // The messages are copied once the parse's own memory is released. Each
  // fixed text becomes one shared string, which every error of it copies: a
  // hostile text has an error per byte, and a copy allocates nothing.
  document.errors.reserve(errors.size());
  struct Shared {
    const char* data;
    std::size_t size;
    base::SmallString text;
  };
  base::Vec<Shared> shared;
  std::size_t last = 0;
  for (const BibErrorRecord& e : errors) {
    // Records of one literal share its address; runs of one message are usual.
    if (last >= shared.size() || shared[last].data != e.message.data() ||
        shared[last].size != e.message.size()) {
      last = 0;
      while (last < shared.size() &&
             (shared[last].data != e.message.data() || shared[last].size != e.message.size())) {
        ++last;
      }
      if (last == shared.size()) {
        shared.push_back(Shared{e.message.data(), e.message.size(), base::SmallString(e.message)});
      }
    }
    document.errors.push_back(ParseError{shared[last].text, e.start, e.end});
  }
  return document;
}

}  // namespace quorlix::bib
