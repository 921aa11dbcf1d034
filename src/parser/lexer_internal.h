// The lexer's own machinery, shared by its three source files (tokens and
// modes, verbatim text, documented sources). Nothing outside the lexer uses it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/alloc.h"
#include "base/hash.h"
#include "parser/lexer.h"

namespace quorlix::parser::lexer_detail {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Byte classes. Every stop character of a word is ASCII, so words, control
// words and comments are scanned byte by byte without decoding.
enum : std::uint8_t {
  kAsciiLetter = 1,
  kAtSign = 2,
  kExplLetter = 4,       // `_` and `:`
  kStop = 8,             // ends a word in every mode
  kUnderscoreStop = 16,  // `_`: ends a word outside expl3 syntax
};

extern const std::array<std::uint8_t, 256> kByteClass;

inline std::uint8_t byte_class(char c) noexcept { return kByteClass[static_cast<unsigned char>(c)]; }

constexpr std::uint8_t letter_mask(bool at_letter, bool expl3) noexcept {
  return static_cast<std::uint8_t>(kAsciiLetter | (at_letter ? kAtSign : 0) |
                                   (expl3 ? kExplLetter : 0));
}

constexpr std::uint8_t stop_mask(bool expl3) noexcept {
  return static_cast<std::uint8_t>(kStop | (expl3 ? 0 : kUnderscoreStop));
}

constexpr bool is_line_end(char c) noexcept { return c == '\n' || c == '\r'; }
constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

inline std::size_t skip_blanks(std::string_view text, std::size_t i) noexcept {
  while (i < text.size() && is_blank(text[i])) ++i;
  return i;
}

// The runs that make long tokens (comments, indentation, words) are scanned
// sixteen bytes at a time; SSE2 is part of x86-64. Each returns the first
// position at or after `i` (below `bound`) where the run ends, or `bound`.
#if defined(__SSE2__)
inline __m128i load16(const char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Bytes from `lo` to `hi`, as unsigned values.
inline __m128i bytes_in(__m128i v, char lo, char hi) noexcept {
  const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8(lo));
  return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(static_cast<char>(hi - lo))), t);
}
#endif

inline std::size_t find_line_end_in(const char* p, std::size_t i, std::size_t bound) noexcept {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= bound; i += 16) {
    const __m128i v = load16(p + i);
    const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  while (i < bound && !is_line_end(p[i])) ++i;
  return i;
}

inline std::size_t skip_blanks_in(const char* p, std::size_t i, std::size_t bound) noexcept {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  for (; i + 16 <= bound; i += 16) {
    const __m128i v = load16(p + i);
    const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab))) ^ 0xFFFF;
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  while (i < bound && is_blank(p[i])) ++i;
  return i;
}

// The end of a word in the plain stop table (no short-verbatim characters):
// the first byte of `\t \n \r space # $ % & [ \ ] ^ { } ~`, and `_` outside
// expl3 syntax. Sixteen bytes are tested at once against a wider set that
// takes few steps (every byte up to `&`, and `[` to `_` and `{` to DEL, which
// are the same range with bit 5 set), and the table settles each candidate:
// almost always the first is a stop.
// With `Extra`, the byte `extra` is a candidate too (a short-verbatim
// character outside the wider set); `stop` then says 1 for it.
template <bool Extra = false>
inline std::size_t find_plain_word_stop(const char* p, std::size_t i, std::size_t bound,
                                        const std::uint8_t* stop, char extra = 0) noexcept {
#if defined(__SSE2__)
  const __m128i low_top = _mm_set1_epi8('&');
  const __m128i bit5 = _mm_set1_epi8(0x20);
  const __m128i high_from = _mm_set1_epi8('{');
  const __m128i high_span = _mm_set1_epi8(0x7F - '{');
  const __m128i extra_byte = _mm_set1_epi8(extra);
  for (; i + 16 <= bound; i += 16) {
    const __m128i v = load16(p + i);
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, low_top), v);
    if constexpr (Extra) low = _mm_or_si128(low, _mm_cmpeq_epi8(v, extra_byte));
    const __m128i t = _mm_sub_epi8(_mm_or_si128(v, bit5), high_from);
    const __m128i high = _mm_cmpeq_epi8(_mm_min_epu8(t, high_span), t);
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, high)));
    while (bits != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
      if (stop[static_cast<unsigned char>(p[at])] != 0) return at;
      bits &= bits - 1;
    }
  }
#else
  (void)extra;
#endif
  while (i < bound && stop[static_cast<unsigned char>(p[i])] == 0) ++i;
  return i;
}

// Whether a byte is among the candidates of `find_plain_word_stop` anyway.
constexpr bool is_word_stop_candidate(unsigned char b) noexcept {
  return b <= '&' || ((b | 0x20) >= '{' && (b | 0x20) <= 0x7F);
}

// The end of a control word's name from `i`: the first byte that is not an
// ASCII letter, nor `@` with `at_letter`, nor `_` or `:` with `expl3`. Each
// mode has a loop of its own, so that none tests the modes per block.
#if defined(__SSE2__)
template <bool AtLetter, bool Expl3>
inline std::size_t name_end_by_blocks(const char* p, std::size_t i, std::size_t bound) noexcept {
  for (; i + 16 <= bound; i += 16) {
    const __m128i v = load16(p + i);
    __m128i m = bytes_in(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
    if constexpr (AtLetter) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('@')));
    if constexpr (Expl3) {
      m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
      m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
    }
    const int bits = _mm_movemask_epi8(m) ^ 0xFFFF;
    if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
  }
  return i;
}
#endif

inline std::size_t find_name_end(const char* p, std::size_t i, std::size_t bound, bool at_letter,
                                 bool expl3) noexcept {
#if defined(__SSE2__)
  if (expl3) {
    i = at_letter ? name_end_by_blocks<true, true>(p, i, bound)
                  : name_end_by_blocks<false, true>(p, i, bound);
  } else {
    i = at_letter ? name_end_by_blocks<true, false>(p, i, bound)
                  : name_end_by_blocks<false, false>(p, i, bound);
  }
  if (i + 16 <= bound) return i;
#endif
  const std::uint8_t mask = letter_mask(at_letter, expl3);
  while (i < bound && (byte_class(p[i]) & mask) != 0) ++i;
  return i;
}

struct Char {
  char32_t code_point;
  std::uint32_t length;
};

// The character at `at`, not reaching past `bound`. Malformed UTF-8 (which
// only the lexer's own callers can hand in) decodes to something
// deterministic: a stray continuation byte is a character of one byte and a
// truncated sequence ends at `bound`, so every byte still lands in a token.
inline std::uint32_t char_length(std::string_view text, std::size_t at,
                                 std::size_t bound) noexcept {
  auto b = static_cast<unsigned char>(text[at]);
  std::uint32_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  std::size_t left = bound - at;
  return len <= left ? len : static_cast<std::uint32_t>(left);
}

inline Char decode_char(std::string_view text, std::size_t at, std::size_t bound) noexcept {
  std::uint32_t len = char_length(text, at, bound);
  auto b0 = static_cast<unsigned char>(text[at]);
  if (len == 1) return {b0, 1};
  char32_t cp = b0 & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
  for (std::uint32_t i = 1; i < len; ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
  }
  return {cp, len};
}

// Unicode White_Space, with the ASCII answers inline.
bool is_white_space_char(char32_t c) noexcept;

// The short-verbatim characters with a byte table for the scanners:
// 1 for an ASCII member, 2 for every lead byte once a non-ASCII member exists
// (the character then has to be decoded and compared).
struct ShortVerbChars {
  base::Vec<char32_t> chars;
  std::array<std::uint8_t, 256> byte_table{};

  bool empty() const noexcept { return chars.empty(); }
  bool contains(char32_t c) const noexcept;
  void add(char32_t c);
  void remove(char32_t c);
  // Whether the character at `at` is a member.
  bool member_at(std::string_view text, std::size_t at, std::size_t bound) const noexcept;

 private:
  void rebuild() noexcept;
};

// The multi-byte characters of one line from a position on, sorted by their
// bytes and then by position. A failed search for a delimiter costs the rest
// of the line, and with ASCII delimiters a line can pay that only once per
// distinct character; wide delimiters are unbounded in number, so their long
// searches are answered here instead.
struct WideIndex {
  struct Entry {
    std::uint32_t key;  // the character's bytes, first byte highest
    std::uint32_t pos;
  };
  bool built = false;
  std::size_t from = 0;
  std::size_t to = 0;  // the line end, or the end of the text
  base::Vec<Entry> entries;
};

// Everything a single token scan needs. `word_stop` holds per byte 0 (the
// word goes on), 1 (it stops) or 2 (a possible short-verbatim character).
struct ScanContext {
  std::string_view text;
  std::size_t bound;
  bool at_letter;
  bool expl3;
  const std::uint8_t* word_stop;
  const ShortVerbChars* short_verb;  // only read where `word_stop` says 2
  WideIndex* wide;                   // may be null
};

// The word-stop tables without short-verbatim characters, by expl3.
const std::uint8_t* plain_word_stop(bool expl3) noexcept;

ScannedToken scan_at(const ScanContext& ctx, std::size_t at);

ScanResult verb_argument_at(std::string_view text, std::size_t at, std::size_t bound,
                            WideIndex* wide);

// The closer of every opener of a stretch of text, found in one pass with the
// rules of the local scan; answers the local scans that run too long.
struct MatchEntry {
  std::uint32_t open;
  std::uint32_t end;  // one past the closer; 0 while unmatched
};

struct MatchTable {
  bool built = false;
  std::size_t from = 0;
  std::size_t to = 0;
  base::Vec<MatchEntry> entries;
};

// What the last tokens leave for the next one, as bits of one byte so that
// a token clears what it ends with one mask.
enum : std::uint8_t {
  kAfterDefinition = 1,  // verbatim commands are not looked for
  kAfterQuoting = 2,     // short verbatim does not open
  kExpectsNumber = 4,    // a backquote takes the character after it
  kAfterLeftRight = 8,   // the next word is one character, a delimiter
};

struct LexerState {
  bool at_letter = false;
  bool expl3 = false;
  ShortVerbChars short_verb_chars;
  // The depth of braces after the first `depth_tokens` tokens; brought up
  // to date only where it is asked for, which is seldom.
  std::uint32_t brace_depth = 0;
  std::size_t depth_tokens = 0;
  std::uint8_t context = 0;  // the bits above
  bool at_line_start = true;
  bool in_macrocode = false;
  bool saved_at_letter = false;
  bool doc_line = false;
};

// The first occurrence of a byte at or after a position, remembered so that
// the many look-aheads for the same closer cost one scan of the text.
struct NextByte {
  std::size_t from = kNone;
  std::size_t at = kNone;
};

// The verbatim entries of the built-in signature table (lexer_verbatim.cpp).
struct BuiltinVerbatim;

// Which names the built-in verbatim entries may hold, so that almost every
// control word and environment name is turned away without a comparison.
struct VerbatimNameFilter {
  std::uint64_t lengths = 0;  // bit n: a command name of n bytes exists
  // For names below 64 bytes, by length: bit (b & 63) for each first byte b.
  std::array<std::uint64_t, 64> first_bytes{};

  void add(std::string_view name) noexcept {
    if (name.empty() || name.size() >= 64) return;  // always let through
    lengths |= std::uint64_t{1} << name.size();
    first_bytes[name.size()] |= std::uint64_t{1} << (static_cast<unsigned char>(name[0]) & 63);
  }
  bool may_hold(std::string_view name) const noexcept {
    if (name.empty() || name.size() >= 64) return true;
    if ((lengths >> name.size() & 1) == 0) return false;
    return (first_bytes[name.size()] >> (static_cast<unsigned char>(name[0]) & 63) & 1) != 0;
  }
};

// The tokens of one byte that the main loop takes before its dispatch. A
// token that starts with byte `c` is one byte long where `first[c].ends`
// shares a bit with `next[d]` for the byte `d` after it (or with the context
// bit kAfterLeftRight, after which a word is one character).
enum : std::uint8_t {
  kNextAny = 0x10,       // every byte: the token is one byte whatever follows
  kNextNotBlank = 0x20,  // no blank: a run of blanks ends
  kNextStop = 0x40,      // a sure word stop: a word ends
};

struct OneByte {
  SyntaxKind kind;
  std::uint8_t ends;  // 0: never taken before the dispatch
  std::uint8_t keep;  // the context bits the token keeps
};

struct OneByteTables {
  std::array<OneByte, 256> first{};
  std::array<std::uint8_t, 256> next{};
};

struct Lexer {
  Lexer(std::string_view text_, const VerbatimDefinitions& definitions_, bool dtx_) noexcept
      : text(text_), definitions(definitions_), dtx(dtx_) {}
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  std::string_view text;
  const VerbatimDefinitions& definitions;
  bool dtx;
  // Sized ahead a chunk at a time and written in place: the first `count`
  // are the tokens so far and their starts.
  base::Vec<Token> tokens;
  base::UninitVec<std::uint32_t> starts;
  std::size_t count = 0;
  base::Vec<ExplSwitch> expl_switches;    // the control words among them that switch expl3
  std::size_t pos = 0;
  LexerState state;
  std::array<std::uint8_t, 256> word_stop{};
  // Per byte: how the main loop handles a token that starts with it (the
  // Lead values of lexer.cpp), for the current modes.
  std::array<std::uint8_t, 256> lead{};
  // The tables of one-byte tokens for the current modes.
  OneByteTables one_byte;
  // Whether words are scanned sixteen bytes at a time with `word_stop`
  // despite short-verbatim characters: all of them ASCII, and at most one,
  // `word_extra`, outside the candidates.
  bool words_by_vector = false;
  char word_extra = 0;
  WideIndex wide;
  NextByte next_rbrace;
  NextByte next_rbracket;
  NextByte next_lf;
  NextByte next_cr;
  MatchTable balanced;  // brackets and braces over the whole text
  MatchTable braced;    // braces alone, up to a line end
  base::String needle;
  const BuiltinVerbatim* builtin = nullptr;  // fetched at the first check that needs it
  const VerbatimNameFilter* builtin_names = nullptr;  // the filter of `builtin`
  // What a control word may need beyond its token, by a hash of its name
  // (lexer.cpp).
  const std::uint8_t* word_filter = nullptr;
  base::Vec<std::uint8_t> own_word_filter;  // the filter with the document's own verbatim commands
};

void note_expl_switch(Lexer& lx, std::string_view control_word);

// Makes room for more tokens past `count`.
void grow_tokens(Lexer& lx);

// Appends the token of `length` bytes at the position, without effects.
inline void put_token(Lexer& lx, SyntaxKind kind, std::size_t length) {
  if (lx.count == lx.tokens.size()) grow_tokens(lx);
  lx.tokens[lx.count] = Token{std::string_view(lx.text.data() + lx.pos, length), kind};
  lx.starts[lx.count] = static_cast<std::uint32_t>(lx.pos);
  ++lx.count;
  lx.pos += length;
}

// Appends the token of `length` bytes at the position and moves past it.
inline void emit(Lexer& lx, SyntaxKind kind, std::size_t length) {
  // Every switch is `\ExplSyntax...` or `\ProvidesExpl...`.
  if (kind == SyntaxKind::ControlWord && length > 12 &&
      (lx.text[lx.pos + 1] == 'E' || lx.text[lx.pos + 1] == 'P')) {
    note_expl_switch(lx, lx.text.substr(lx.pos, length));
  }
  put_token(lx, kind, length);
}

// Rebuilds `word_stop` and `lead` after expl3 or the short-verbatim
// characters changed.
void refresh_word_stop(Lexer& lx) noexcept;

std::size_t find_byte(Lexer& lx, NextByte& cache, char byte, std::size_t from) noexcept;
std::size_t find_line_end(Lexer& lx, std::size_t from) noexcept;

// Verbatim text, a comment and the like end what a definition, a quoting
// word or `\left` began; a number context goes on.
inline void clear_context_flags(LexerState& state) noexcept { state.context &= kExpectsNumber; }

// Documented sources: the line-start rules and `^^A` comments.
bool lex_line_start(Lexer& lx);
bool lex_doc_comment(Lexer& lx);

// Verbatim text: the checks at `\begin{`, at a control sequence and at a
// short-verbatim character.
bool lex_verbatim_environment(Lexer& lx);
bool lex_verbatim_arg_environment(Lexer& lx);
// `name_end` is where the name of the control sequence at the position ends.
bool lex_verbatim_command(Lexer& lx, std::size_t name_end);

// Whether the control word `name` (without backslash) may be a verbatim
// command; false only where `lex_verbatim_command` would say so.
// The names of the built-in verbatim commands.
base::Vec<std::string_view> builtin_command_names();

inline bool may_be_verbatim_command(const Lexer& lx, std::string_view name) noexcept {
  if (!lx.definitions.commands.empty() || lx.builtin_names == nullptr) return true;
  return lx.builtin_names->may_hold(name);
}
bool lex_short_verbatim(Lexer& lx);

// The tokens of the next `length` bytes, scanned in plain document mode.
void lex_fragment(Lexer& lx, std::size_t length);

}  // namespace quorlix::parser::lexer_detail
