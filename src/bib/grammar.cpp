#include "bib/grammar.h"

#include "base/fatal.h"
#include "base/small_string.h"
#include "bib/tree_builder.h"

namespace quorlix::bib {

namespace {

using K = BibSyntaxKind;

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

// The node kind of an entry whose type is this word.
K entry_kind_of(std::string_view word) noexcept {
  if (equals_ascii_lowered(word, "preamble")) return K::PreambleEntry;
  if (equals_ascii_lowered(word, "comment")) return K::CommentEntry;
  if (equals_ascii_lowered(word, "string")) return K::StringEntry;
  return K::Entry;
}

// The grammar's messages, each a fixed text: errors record which one.
enum class Msg : std::uint8_t {
  EntryType,
  Opener,
  StringField,
  UnterminatedComment,
  UnterminatedEntry,
  Comma,
  FieldName,
  Equals,
  Value,
  UnterminatedQuote,
  UnterminatedBrace,
  Closer,
};
constexpr std::size_t kMessageCount = 12;
constexpr std::string_view kMessages[kMessageCount] = {
    "expected an entry type after `@`",
    "expected `{` or `(` after the entry type",
    "expected `name = value` in @string",
    "unterminated @comment",
    "unterminated entry",
    "expected `,` between fields",
    "expected a field name",
    "expected `=` after the field name",
    "expected a value",
    "unterminated `\"`",
    "unterminated `{`",
    "expected the closing delimiter",
};

// The grammar below runs over one of two inputs, which give the current
// token and its look-ahead and take the tree's steps:
//   at_end, kind: whether the tokens are exhausted; the current token's kind
//   consume, consume_trivia, consume_junk (up to the next `@`), start,
//     finish, error (at the current token)
//   entry_kind: the node kind of the entry whose `@` is the current token
//   equals_after_run: whether the first token after the run of words from
//     the current token that is not trivia is `=`
//   hash_ahead: whether the first token from the current one on that is not
//     trivia is `#`
//   node_over_run, node_over_word: a node of the kind given over the run of
//     words, or over the one word, at the current token
// Look-ahead never consumes.

// The lexer's token list; the tree as events (the steps' own state, for
// tests and tools).
class ListInput {
 public:
  explicit ListInput(BibParserState& s) noexcept : s_(s) {}

  bool at_end() const noexcept { return s_.pos >= s_.token_count(); }
  K kind() const noexcept { return s_.tokens[s_.pos].kind; }

  void consume() {
    s_.events.push_back(BibParseEvent{BibEventTag::Token, K::Root, s_.pos});
    ++s_.pos;
  }
  void consume_trivia() {
    while (!at_end() && is_trivia(kind())) consume();
  }
  void consume_junk() {
    while (!at_end() && kind() != K::At) consume();
  }
  void start(K kind) { s_.events.push_back(BibParseEvent{BibEventTag::Start, kind, 0}); }
  void finish() { s_.events.push_back(BibParseEvent{BibEventTag::Finish, K::Root, 0}); }
  void error(Msg m) { bib_push_error(s_, kMessages[static_cast<std::size_t>(m)]); }

  K entry_kind() const noexcept {
    std::uint32_t next = skip_trivia_from(s_.pos + 1);
    if (next >= s_.token_count() || s_.tokens[next].kind != K::Word) return K::Entry;
    return entry_kind_of(s_.tokens[next].text());
  }
  bool equals_after_run() const noexcept {
    std::uint32_t end = s_.pos;
    while (end < s_.token_count() && is_word_like(s_.tokens[end].kind)) ++end;
    std::uint32_t after = skip_trivia_from(end);
    return after < s_.token_count() && s_.tokens[after].kind == K::Equals;
  }
  bool hash_ahead() const noexcept {
    std::uint32_t next = skip_trivia_from(s_.pos);
    return next < s_.token_count() && s_.tokens[next].kind == K::Hash;
  }
  bool spaced_equals() const noexcept { return false; }
  bool comma_line() const noexcept { return false; }
  void node_over_run(K node) {
    start(node);
    while (!at_end() && is_word_like(kind())) consume();
    finish();
  }
  [[gnu::always_inline]] void node_over_word(K node) {
    start(node);
    consume();
    finish();
  }

 private:
  std::uint32_t skip_trivia_from(std::uint32_t from) const noexcept {
    while (from < s_.token_count() && is_trivia(s_.tokens[from].kind)) ++from;
    return from;
  }

  BibParserState& s_;
};

// The text itself, cut into tokens as the grammar goes (no token list is
// made), and the tree built as it goes. Look-ahead reads bytes: trivia are
// exactly the bytes space, TAB, CR and LF, and a run of words is one token,
// since a word ends only at a stop byte, which starts a token of its own.
class ScanInput {
 public:
  // An error as recorded here: 12 bytes, since a hostile text has one per
  // byte.
  struct Error {
    std::uint32_t start;
    std::uint32_t end;
    Msg message;
  };

  ScanInput(std::string_view text, BibTreeWriter& sink, base::Vec<Error>& errors) noexcept
      : begin_(text.data()), end_(text.data() + text.size()), cur_(begin_), next_(begin_), sink_(sink),
        errors_(errors) {
    if (cur_ != end_) next_ = scan_bib_token(cur_, end_, kind_);
  }

  bool at_end() const noexcept { return cur_ == end_; }
  K kind() const noexcept { return kind_; }

  [[gnu::always_inline]] void consume() {
    sink_.token(kind_, offset(cur_), static_cast<std::uint32_t>(next_ - cur_));
    advance();
  }
  // Often there is none: that check stays inline, the run out of line.
  [[gnu::always_inline]] void consume_trivia() {
    if (cur_ != end_ && is_trivia(kind_)) trivia_run();
  }
  [[gnu::noinline]] void trivia_run() { sink_.write_run<BibTreeWriter::Run::Trivia>(cur_, next_, kind_, end_); }
  // The tokens of `Junk`: up to the next `@` or the end.
  void consume_junk() { sink_.write_run<BibTreeWriter::Run::Junk>(cur_, next_, kind_, end_); }
  void start(K kind) { sink_.start(kind, offset(cur_)); }
  void finish() { sink_.finish(offset(cur_)); }
  void error(Msg m) {
    errors_.push_back(Error{static_cast<std::uint32_t>(cur_ - begin_),
                            static_cast<std::uint32_t>(next_ - begin_), m});
  }

  // One `BraceGroup`, as `brace_group` below parses it, and the rest of a
  // quoted string, as `quoted_rest`: the runs of tokens between braces and
  // quotes are written in one loop.
  void brace_group() {
    start(K::BraceGroup);
    consume();
    std::uint32_t depth = 1;
    while (depth > 0) {
      sink_.write_run<BibTreeWriter::Run::Braced>(cur_, next_, kind_, end_);
      if (at_end()) {
        for (; depth > 0; --depth) {
          error(Msg::UnterminatedBrace);
          finish();
        }
        return;
      }
      if (kind_ == K::LBrace) {
        start(K::BraceGroup);
        consume();
        ++depth;
      } else {
        consume();
        finish();
        --depth;
      }
    }
  }
  void quoted_rest() {
    for (;;) {
      sink_.write_run<BibTreeWriter::Run::Quoted>(cur_, next_, kind_, end_);
      if (at_end()) {
        error(Msg::UnterminatedQuote);
        return;
      }
      if (kind_ == K::LBrace) {
        brace_group();
      } else {
        const bool closes = kind_ == K::Quote;
        consume();
        if (closes) return;
      }
    }
  }

  K entry_kind() const noexcept {
    const char* word = skip_blanks(next_);
    if (word == end_) return K::Entry;
    K kind;
    const char* word_end = scan_bib_token(word, end_, kind);
    if (kind != K::Word) return K::Entry;
    return entry_kind_of(std::string_view(word, static_cast<std::size_t>(word_end - word)));
  }
  bool equals_after_run() const noexcept {
    const char* after = skip_blanks(next_);
    return after != end_ && *after == '=';
  }
  bool hash_ahead() const noexcept {
    const char* next = skip_blanks(cur_);
    return next != end_ && *next == '#';
  }
  // After a field's name, its common forms: `=` with blanks or nothing on
  // either side, and then no line end. Writes those tokens, as `field`
  // would; false, with nothing written, for any other form.
  bool spaced_equals() {
    if (cur_ == end_) return false;
    const char* equals = kind_ == K::Whitespace ? next_ : cur_;
    if (equals == end_ || *equals != '=') return false;
    const char* after = equals + 1;
    const char* value = after;
    if (after != end_ && (*after == ' ' || *after == '\t')) value = detail::blank_run_end(after + 1, end_);
    if (value == end_ || *value == '\n' || *value == '\r') return false;
    if (equals != cur_) sink_.token(K::Whitespace, offset(cur_), static_cast<std::uint32_t>(equals - cur_));
    sink_.token(K::Equals, offset(equals), 1);
    if (value != after) sink_.token(K::Whitespace, offset(after), static_cast<std::uint32_t>(value - after));
    cur_ = value;
    next_ = scan_bib_token(cur_, end_, kind_);
    return true;
  }
  // At a `,` between fields, their most common separator: the `,`, a line
  // end and the next line's indentation, and then no more trivia. Writes
  // those three tokens, as `entry_body` would; false, with nothing written,
  // for any other form.
  bool comma_line() {
    const char* p = cur_;
    if (end_ - p < 3 || p[1] != '\n' || (p[2] != ' ' && p[2] != '\t')) return false;
    const char* q = detail::blank_run_end(p + 3, end_);
    if (q == end_ || *q == '\n' || *q == '\r') return false;
    sink_.token(K::Comma, offset(p), 1);
    sink_.token(K::Newline, offset(p + 1), 1);
    sink_.token(K::Whitespace, offset(p + 2), static_cast<std::uint32_t>(q - (p + 2)));
    cur_ = q;
    next_ = scan_bib_token(cur_, end_, kind_);
    return true;
  }
  void node_over_run(K node) { node_over_word(node); }
  [[gnu::always_inline]] void node_over_word(K node) {
    sink_.wrapped(node, kind_, offset(cur_), static_cast<std::uint32_t>(next_ - cur_));
    advance();
  }

 private:
  std::uint32_t offset(const char* p) const noexcept { return static_cast<std::uint32_t>(p - begin_); }
  [[gnu::always_inline]] void advance() noexcept {
    cur_ = next_;
    if (cur_ != end_) next_ = scan_bib_token(cur_, end_, kind_);
  }
  const char* skip_blanks(const char* p) const noexcept {
    while (p != end_ && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    return p;
  }

  const char* begin_;
  const char* end_;
  const char* cur_;   // the current token; `end_` at the end
  const char* next_;  // where it ends
  K kind_ = K::Root;
  BibTreeWriter& sink_;
  base::Vec<Error>& errors_;
};

void brace_group(ScanInput& s) { s.brace_group(); }
void quoted_rest(ScanInput& s) { s.quoted_rest(); }

template <class In>
inline bool current_is(const In& s, K kind) noexcept {
  return !s.at_end() && s.kind() == kind;
}

template <class In>
void brace_group(In& s) {
  // Nested groups are counted, not recursed into: a text of 100,000 opening
  // braces nests as deep as it is long. Each group still gets its node and,
  // when the text ends inside it, its own error, innermost first.
  s.start(K::BraceGroup);
  s.consume();
  std::uint32_t depth = 1;
  while (depth > 0) {
    if (s.at_end()) {
      for (; depth > 0; --depth) {
        s.error(Msg::UnterminatedBrace);
        s.finish();
      }
      return;
    }
    K kind = s.kind();
    if (kind == K::LBrace) {
      s.start(K::BraceGroup);
      s.consume();
      ++depth;
    } else if (kind == K::RBrace) {
      s.consume();
      s.finish();
      --depth;
    } else {
      s.consume();
    }
  }
}

template <class In>
void entry_close(In& s, K closer) {
  s.consume_trivia();
  if (s.at_end()) {
    s.error(Msg::UnterminatedEntry);
  } else if (s.kind() != closer) {
    s.error(Msg::Closer);
  } else {
    s.consume();
  }
}

// The rest of a quoted string after its opening quote.
template <class In>
void quoted_rest(In& s) {
  for (;;) {
    if (s.at_end()) {
      s.error(Msg::UnterminatedQuote);
      return;
    }
    K kind = s.kind();
    if (kind == K::LBrace) {
      brace_group(s);
    } else {
      s.consume();
      if (kind == K::Quote) return;
    }
  }
}

template <class In>
void value(In& s, K closer) {
  s.start(K::Value);
  for (;;) {
    K kind = s.at_end() ? K::Root : s.kind();
    if (is_word_like(kind)) {
      s.node_over_word(K::Literal);
    } else if (kind == K::LBrace) {
      brace_group(s);
    } else if (kind == K::Quote) {
      s.start(K::QuotedString);
      s.consume();
      quoted_rest(s);
      s.finish();
    } else {
      s.error(Msg::Value);
    }
    if (s.at_end() || !s.hash_ahead()) break;
    s.consume_trivia();
    s.consume();  // the `#`
    s.consume_trivia();
    if (s.at_end() || s.kind() == closer) break;
  }
  s.finish();
}

template <class In>
bool field(In& s, K closer) {
  s.start(K::Field);
  bool complete = false;
  if (!s.at_end() && is_word_like(s.kind())) {
    s.node_over_run(K::FieldName);
    bool equals = s.spaced_equals();
    if (!equals) {
      s.consume_trivia();
      equals = current_is(s, K::Equals);
      if (equals) {
        s.consume();
        s.consume_trivia();
      }
    }
    if (equals) {
      value(s, closer);
      complete = true;
    } else {
      s.error(Msg::Equals);
    }
  } else {
    s.error(Msg::FieldName);
    // Callers never call this at the end; the check keeps the step total.
    if (!s.at_end()) s.consume();
  }
  s.finish();
  return complete;
}

template <class In>
void string_body(In& s, K closer) {
  if (!s.at_end()) {
    s.consume_trivia();
    if (!s.at_end()) {
      if (is_word_like(s.kind())) {
        field(s, closer);
      } else if (s.kind() != closer) {
        s.error(Msg::StringField);
      }
    }
  }
  entry_close(s, closer);
}

template <class In>
void preamble_body(In& s, K closer) {
  if (!s.at_end()) {
    s.consume_trivia();
    if (!s.at_end() && s.kind() != closer) value(s, closer);
  }
  entry_close(s, closer);
}

template <class In>
void comment_body(In& s, K closer) {
  for (;;) {
    if (s.at_end()) {
      s.error(Msg::UnterminatedComment);
      return;
    }
    K kind = s.kind();
    if (kind == closer) {
      s.consume();
      return;
    }
    if (kind == K::LBrace) {
      brace_group(s);
    } else {
      s.consume();
    }
  }
}

template <class In>
void entry_body(In& s, K closer) {
  if (!s.at_end()) s.consume_trivia();
  // A run followed by `=` is the first field's name, not a key.
  if (!s.at_end() && is_word_like(s.kind()) && !s.equals_after_run()) s.node_over_run(K::EntryKey);
  bool previous_complete = false;
  for (;;) {
    s.consume_trivia();
    if (s.at_end()) {
      s.error(Msg::UnterminatedEntry);
      return;
    }
    K kind = s.kind();
    if (kind == closer) {
      s.consume();
      return;
    }
    if (kind == K::Comma) {
      if (!s.comma_line()) s.consume();
      previous_complete = false;
      continue;
    }
    if (kind == K::At) {
      // The `@` starts the next entry.
      s.error(Msg::UnterminatedEntry);
      return;
    }
    if (previous_complete) s.error(Msg::Comma);
    previous_complete = field(s, closer);
  }
}

// One entry; the current token is its `@`.
template <class In>
void entry(In& s, K kind) {
  s.consume();
  if (s.at_end()) {
    s.error(Msg::EntryType);
    return;
  }
  s.consume_trivia();
  if (!current_is(s, K::Word)) {
    s.error(Msg::EntryType);
    return;
  }
  s.node_over_word(K::EntryType);
  s.consume_trivia();
  if (s.at_end() || (s.kind() != K::LBrace && s.kind() != K::LParen)) {
    s.error(Msg::Opener);
    return;
  }
  K closer = s.kind() == K::LBrace ? K::RBrace : K::RParen;
  s.consume();
  switch (kind) {
    case K::StringEntry: string_body(s, closer); break;
    case K::PreambleEntry: preamble_body(s, closer); break;
    case K::CommentEntry: comment_body(s, closer); break;
    default: entry_body(s, closer); break;
  }
}

template <class In>
void entries(In& s) {
  for (;;) {
    s.consume_trivia();
    if (s.at_end()) return;
    if (s.kind() != K::At) {
      s.start(K::Junk);
      s.consume_junk();
      s.finish();
      continue;
    }
    K kind = s.entry_kind();
    s.start(kind);
    entry(s, kind);
    s.finish();
  }
}

}  // namespace

void bib_push_error(BibParserState& s, std::string_view message) {
  std::uint32_t start_offset;
  std::uint32_t end_offset;
  if (s.pos >= s.token_count()) {
    start_offset = end_offset = static_cast<std::uint32_t>(s.text.size());
  } else {
    const BibToken& t = s.tokens[s.pos];
    start_offset = static_cast<std::uint32_t>(t.data - s.text.data());
    end_offset = start_offset + t.size;
  }
  s.errors.push_back(BibErrorRecord{message, start_offset, end_offset});
}

void bib_brace_group(BibParserState& s) {
  ListInput in(s);
  brace_group(in);
}

void bib_entry_close(BibParserState& s, K closer) {
  ListInput in(s);
  entry_close(in, closer);
}

bool bib_field(BibParserState& s, K closer) {
  ListInput in(s);
  return field(in, closer);
}

void bib_value(BibParserState& s, K closer) {
  ListInput in(s);
  value(in, closer);
}

void bib_entries(BibParserState& s) {
  ListInput in(s);
  entries(in);
}

ParsedBibDocument parse_bib(std::string_view text) {
  if (text.size() > UINT32_MAX) QUORLIX_FATAL("texts of 4 GiB or more cannot be lexed");
  ParsedBibDocument document;
  base::Vec<ScanInput::Error> errors;
  {
    BibTreeWriter sink(text);
    ScanInput in(text, sink, errors);
    entries(in);
    document.root = sink.finish_root();
  }
  // The messages are copied once the parse's own memory is released. Each
  // fixed text becomes one shared string, which every error of it copies: a
  // hostile text has an error per byte, and a copy allocates nothing.
  document.errors.reserve(errors.size());
  base::SmallString shared[kMessageCount];
  for (const ScanInput::Error& e : errors) {
    const auto m = static_cast<std::size_t>(e.message);
    if (shared[m].empty()) shared[m] = base::SmallString(kMessages[m]);
    document.errors.push_back(ParseError{shared[m], e.start, e.end});
  }
  return document;
}

}  // namespace quorlix::bib
