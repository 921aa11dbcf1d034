// Tokens and modes: the single-token scanner, the control words that change
// the lexer's modes, and the main loop that runs the checks in their order.
#include "parser/lexer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/fatal.h"
#include "base/text.h"
#include "parser/lexer_internal.h"

namespace quorlix::parser {
namespace lexer_detail {
namespace {

constexpr std::array<std::uint8_t, 256> make_byte_class() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kAsciiLetter;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kAsciiLetter;
  t['@'] |= kAtSign;
  t['_'] |= kExplLetter | kUnderscoreStop;
  t[':'] |= kExplLetter;
  for (char c : std::string_view("\t\n\r #$%&[\\]^{}~")) t[static_cast<unsigned char>(c)] |= kStop;
  return t;
}

constexpr std::array<std::uint8_t, 256> make_plain_word_stop(bool expl3) {
  std::array<std::uint8_t, 256> t{};
  const std::array<std::uint8_t, 256> cls = make_byte_class();
  for (std::size_t b = 0; b < 256; ++b) t[b] = (cls[b] & stop_mask(expl3)) != 0 ? 1 : 0;
  return t;
}

constexpr std::array<std::uint8_t, 256> kPlainWordStop = make_plain_word_stop(false);
constexpr std::array<std::uint8_t, 256> kExplWordStop = make_plain_word_stop(true);

// The control words that change the lexer's state, bucketed by length so that
// a lookup compares the length first and then the bytes of a few names.
enum : std::uint16_t {
  kDefinition = 1 << 0,
  kQuoting = 1 << 1,
  kNumber = 1 << 2,
  kLeftRight = 1 << 3,
  kMakeAtLetter = 1 << 4,
  kMakeAtOther = 1 << 5,
  kMakeShortVerb = 1 << 6,
  kDeleteShortVerb = 1 << 7,
  kClassCheck = 1 << 8,
  kExplOn = 1 << 9,
  kExplOff = 1 << 10,
};

struct ControlWordEntry {
  std::string_view text;
  std::uint16_t flags;
};

constexpr ControlWordEntry kControlWords[] = {
    {"\\def", kDefinition},
    {"\\edef", kDefinition},
    {"\\gdef", kDefinition},
    {"\\xdef", kDefinition},
    {"\\let", kDefinition},
    {"\\newcommand", kDefinition},
    {"\\renewcommand", kDefinition},
    {"\\providecommand", kDefinition},
    {"\\DeclareRobustCommand", kDefinition},
    {"\\NewDocumentCommand", kDefinition},
    {"\\RenewDocumentCommand", kDefinition},
    {"\\ProvideDocumentCommand", kDefinition},
    {"\\DeclareDocumentCommand", kDefinition},
    {"\\string", kQuoting},
    {"\\meaning", kQuoting},
    {"\\show", kQuoting},
    {"\\noexpand", kQuoting},
    {"\\expandafter", kQuoting},
    {"\\the", kNumber},
    {"\\char", kNumber},
    {"\\ifnum", kNumber},
    {"\\ifodd", kNumber},
    {"\\ifdim", kNumber},
    {"\\number", kNumber},
    {"\\lccode", kNumber},
    {"\\uccode", kNumber},
    {"\\sfcode", kNumber},
    {"\\catcode", kNumber},
    {"\\delcode", kNumber},
    {"\\mathcode", kNumber},
    {"\\numexpr", kNumber},
    {"\\dimexpr", kNumber},
    {"\\romannumeral", kNumber},
    {"\\left", kLeftRight},
    {"\\right", kLeftRight},
    {"\\makeatletter", kMakeAtLetter},
    {"\\makeatother", kMakeAtOther},
    {"\\MakeShortVerb", kMakeShortVerb},
    {"\\DeleteShortVerb", kDeleteShortVerb},
    {"\\documentclass", kClassCheck},
    {"\\LoadClass", kClassCheck},
    {"\\ExplSyntaxOn", kExplOn},
    {"\\ProvidesExplPackage", kExplOn},
    {"\\ProvidesExplClass", kExplOn},
    {"\\ProvidesExplFile", kExplOn},
    {"\\ExplSyntaxOff", kExplOff},
};

constexpr std::size_t kControlWordCount = std::size(kControlWords);
constexpr std::size_t kMaxControlWordLength = 24;

struct ControlWordIndex {
  std::array<ControlWordEntry, kControlWordCount> entries{};
  std::array<std::uint8_t, kMaxControlWordLength + 2> bucket{};  // first entry of each length
  // By length: bit (b & 63) for the letter b after the backslash of each
  // name, which turns almost every control word away at once.
  std::array<std::uint64_t, kMaxControlWordLength + 1> letters{};
};

constexpr ControlWordIndex make_control_word_index() {
  ControlWordIndex index;
  for (std::size_t i = 0; i < kControlWordCount; ++i) index.entries[i] = kControlWords[i];
  std::sort(index.entries.begin(), index.entries.end(),
            [](const ControlWordEntry& a, const ControlWordEntry& b) {
              return a.text.size() < b.text.size();
            });
  std::size_t e = 0;
  for (std::size_t len = 0; len <= kMaxControlWordLength + 1; ++len) {
    while (e < kControlWordCount && index.entries[e].text.size() < len) ++e;
    index.bucket[len] = static_cast<std::uint8_t>(e);
  }
  for (const ControlWordEntry& entry : index.entries) {
    index.letters[entry.text.size()] |= std::uint64_t{1} << (static_cast<unsigned char>(entry.text[1]) & 63);
  }
  return index;
}

constexpr ControlWordIndex kControlWordIndex = make_control_word_index();
static_assert(kControlWordIndex.entries[kControlWordCount - 1].text.size() <= kMaxControlWordLength);

std::uint16_t control_word_flags_in_bucket(std::string_view text) noexcept;

// Most control words are turned away by the filter, inline.
inline std::uint16_t control_word_flags(std::string_view text) noexcept {
  const std::size_t len = text.size();
  if (len > kMaxControlWordLength || len < 2) return 0;
  if ((kControlWordIndex.letters[len] >> (static_cast<unsigned char>(text[1]) & 63) & 1) == 0) return 0;
  return control_word_flags_in_bucket(text);
}

std::uint16_t control_word_flags_in_bucket(std::string_view text) noexcept {
  const std::size_t len = text.size();
  for (std::size_t i = kControlWordIndex.bucket[len]; i < kControlWordIndex.bucket[len + 1]; ++i) {
    const std::string_view name = kControlWordIndex.entries[i].text;
    // The letter after the backslash settles almost every comparison.
    if (name[1] != text[1]) continue;
    std::size_t k = 2;
    while (k < len && name[k] == text[k]) ++k;
    if (k == len) return kControlWordIndex.entries[i].flags;
  }
  return 0;
}

[[gnu::always_inline]] inline ScannedToken scan_word(const ScanContext& ctx, std::size_t at) {
  const std::string_view text = ctx.text;
  const std::uint8_t* stop = ctx.word_stop;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // A short-verbatim character that failed to open verbatim text stands
  // alone, so that the scan after it can try again.
  if (stop[byte(at)] != 0 && ctx.short_verb != nullptr &&
      ctx.short_verb->member_at(text, at, ctx.bound)) {
    return {SyntaxKind::Word, char_length(text, at, ctx.bound)};
  }
  std::size_t i = at + char_length(text, at, ctx.bound);
  if (ctx.short_verb == nullptr || ctx.short_verb->empty()) {
    // Only stop bytes end the word.
    return {SyntaxKind::Word,
            static_cast<std::uint32_t>(find_plain_word_stop(text.data(), i, ctx.bound, stop) - at)};
  }
  while (i < ctx.bound) {
    std::uint8_t s = stop[byte(i)];
    if (s == 0) {
      ++i;
    } else if (s == 1 || ctx.short_verb->member_at(text, i, ctx.bound)) {
      break;
    } else {
      ++i;
    }
  }
  return {SyntaxKind::Word, static_cast<std::uint32_t>(i - at)};
}

ScannedToken scan_control(const ScanContext& ctx, std::size_t at) {
  const std::string_view text = ctx.text;
  if (at + 1 >= ctx.bound) return {SyntaxKind::ControlSymbol, 1};
  const std::uint8_t mask = letter_mask(ctx.at_letter, ctx.expl3);
  if ((byte_class(text[at + 1]) & mask) == 0) {
    return {SyntaxKind::ControlSymbol, 1 + char_length(text, at + 1, ctx.bound)};
  }
  std::size_t i = at + 2;
  while (i < ctx.bound && (byte_class(text[i]) & mask) != 0) ++i;
  std::size_t len = i - at;
  if (len != 5 || text.compare(at, 5, "\\verb") != 0) {
    return {SyntaxKind::ControlWord, static_cast<std::uint32_t>(len)};
  }
  // `\verb` and `\verb*` take their delimited argument into one token; the
  // delimiter cannot be a letter, which would have continued the name.
  std::size_t after = at + 5;
  std::size_t star = (after < ctx.bound && text[after] == '*') ? 1 : 0;
  if (after >= ctx.bound) return {SyntaxKind::ControlWord, 5};
  ScanResult arg = verb_argument_at(text, after + star, ctx.bound, ctx.wide);
  if (!arg.found) return {SyntaxKind::ControlWord, 5};
  return {SyntaxKind::InlineVerbatim, static_cast<std::uint32_t>(5 + star + arg.length)};
}

}  // namespace

const std::array<std::uint8_t, 256> kByteClass = make_byte_class();

const std::uint8_t* plain_word_stop(bool expl3) noexcept {
  return expl3 ? kExplWordStop.data() : kPlainWordStop.data();
}

bool is_white_space_char(char32_t c) noexcept {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return base::is_white_space(c);
}

bool ShortVerbChars::contains(char32_t c) const noexcept {
  return std::find(chars.begin(), chars.end(), c) != chars.end();
}

void ShortVerbChars::add(char32_t c) {
  chars.push_back(c);
  rebuild();
}

void ShortVerbChars::remove(char32_t c) {
  chars.erase(std::remove(chars.begin(), chars.end(), c), chars.end());
  rebuild();
}

void ShortVerbChars::rebuild() noexcept {
  byte_table.fill(0);
  for (char32_t c : chars) {
    if (c < 0x80) {
      byte_table[c] = 1;
    } else {
      for (std::size_t b = 0xC0; b < 256; ++b) byte_table[b] = 2;
    }
  }
}

bool ShortVerbChars::member_at(std::string_view text, std::size_t at,
                               std::size_t bound) const noexcept {
  std::uint8_t b = byte_table[static_cast<unsigned char>(text[at])];
  if (b == 0) return false;
  if (b == 1) return true;
  return contains(decode_char(text, at, bound).code_point);
}

namespace {

// The scanner of one token, inlined into the main loop.
[[gnu::always_inline]] inline ScannedToken scan_at_inline(const ScanContext& ctx, std::size_t at) {
  const std::string_view text = ctx.text;
  auto one = [](SyntaxKind kind) { return ScannedToken{kind, 1}; };
  switch (text[at]) {
    case ' ':
    case '\t': {
      std::size_t i = at + 1;
      // Most runs are one blank; indentation goes on.
      if (i < ctx.bound && is_blank(text[i])) i = skip_blanks_in(text.data(), i + 1, ctx.bound);
      return {SyntaxKind::Whitespace, static_cast<std::uint32_t>(i - at)};
    }
    case '\n':
      return one(SyntaxKind::Newline);
    case '\r':
      return {SyntaxKind::Newline, (at + 1 < ctx.bound && text[at + 1] == '\n') ? 2u : 1u};
    case '#':
      return one(SyntaxKind::Hash);
    case '$':
      return one(SyntaxKind::Dollar);
    case '&':
      return one(SyntaxKind::Ampersand);
    case '[':
      return one(SyntaxKind::LBracket);
    case ']':
      return one(SyntaxKind::RBracket);
    case '^':
      return one(SyntaxKind::Caret);
    case '{':
      return one(SyntaxKind::LBrace);
    case '}':
      return one(SyntaxKind::RBrace);
    case '~':
      return one(SyntaxKind::Tilde);
    case '_':
      if (!ctx.expl3) return one(SyntaxKind::Underscore);
      break;
    case '%': {
      const std::size_t i = find_line_end_in(text.data(), at + 1, ctx.bound);
      return {SyntaxKind::Comment, static_cast<std::uint32_t>(i - at)};
    }
    case '\\':
      return scan_control(ctx, at);
    default:
      break;
  }
  return scan_word(ctx, at);
}

}  // namespace

ScannedToken scan_at(const ScanContext& ctx, std::size_t at) { return scan_at_inline(ctx, at); }

namespace {

// What a token that starts with a byte takes in the main loop.
enum Lead : std::uint8_t {
  kLeadSingle = 0,  // a token of one byte: kind and effects by table
  kLeadWord,
  kLeadBackslash,
  kLeadBlank,
  kLeadReturn,
  kLeadComment,
  kLeadBackquote,      // a word, unless a number context takes it
  kLeadSpecial,        // the checks of `lex_special` first
  kLeadSlowBackslash,  // a backslash that is also a short-verbatim character
  // The commonest tokens of one byte, with their kinds and effects in the
  // code rather than by table.
  kLeadLBrace,
  kLeadRBrace,
  kLeadLineFeed,
};

// The tokens of kLeadSingle and kLeadBlank: their kinds and the context
// bits they keep.
struct SingleTables {
  std::array<SyntaxKind, 256> kind{};
  std::array<std::uint8_t, 256> keep{};
};

constexpr SingleTables make_single_tables() {
  SingleTables t;
  for (char c : std::string_view("#$&[]^_~")) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '#': t.kind[b] = SyntaxKind::Hash; break;
      case '$': t.kind[b] = SyntaxKind::Dollar; break;
      case '&': t.kind[b] = SyntaxKind::Ampersand; break;
      case '[': t.kind[b] = SyntaxKind::LBracket; break;
      case ']': t.kind[b] = SyntaxKind::RBracket; break;
      case '^': t.kind[b] = SyntaxKind::Caret; break;
      case '_': t.kind[b] = SyntaxKind::Underscore; break;
      default: t.kind[b] = SyntaxKind::Tilde; break;
    }
  }
  t.kind[' '] = t.kind['\t'] = SyntaxKind::Whitespace;
  t.keep[' '] = t.keep['\t'] = 0xFF;
  t.kind['\n'] = t.kind['\r'] = SyntaxKind::Newline;
  t.keep['\n'] = t.keep['\r'] = static_cast<std::uint8_t>(~(kExpectsNumber | kAfterQuoting));
  t.kind['{'] = SyntaxKind::LBrace;
  t.keep['{'] = static_cast<std::uint8_t>(~(kExpectsNumber | kAfterQuoting | kAfterLeftRight));
  t.kind['}'] = SyntaxKind::RBrace;
  return t;
}

constexpr SingleTables kSingle = make_single_tables();

// The lead of byte `b` of class `cls` in the given modes; `short_verb` is
// the byte's entry in the short-verbatim table.
constexpr std::uint8_t lead_of(std::size_t b, std::uint8_t cls, bool expl3, bool dtx,
                               std::uint8_t short_verb) {
  const bool stop = (cls & stop_mask(expl3)) != 0;
  if (b == '\\') return short_verb != 0 ? kLeadSlowBackslash : kLeadBackslash;
  if (short_verb != 0 || (b == '^' && dtx)) return kLeadSpecial;
  if (b == '`') return kLeadBackquote;
  if (!stop) return kLeadWord;
  switch (b) {
    case ' ': case '\t': return kLeadBlank;
    case '\r': return kLeadReturn;
    case '%': return kLeadComment;
    case '{': return kLeadLBrace;
    case '}': return kLeadRBrace;
    case '\n': return kLeadLineFeed;
    default: return kLeadSingle;
  }
}

constexpr std::array<std::uint8_t, 256> make_plain_leads(bool expl3, bool dtx) {
  std::array<std::uint8_t, 256> t{};
  const std::array<std::uint8_t, 256> cls = make_byte_class();
  for (std::size_t b = 0; b < 256; ++b) t[b] = lead_of(b, cls[b], expl3, dtx, 0);
  return t;
}

// By expl3, then documented sources: the leads without short-verbatim
// characters.
constexpr std::array<std::uint8_t, 256> kPlainLeads[2][2] = {
    {make_plain_leads(false, false), make_plain_leads(false, true)},
    {make_plain_leads(true, false), make_plain_leads(true, true)}};

// The tables of the tokens of one byte that the main loop takes before its
// dispatch, from the leads and word stops of the modes. Only a sure stop
// (1) ends a word there; a possible short-verbatim character takes the
// dispatch.
constexpr void fill_one_byte(const std::array<std::uint8_t, 256>& lead,
                             const std::uint8_t* word_stop, OneByteTables& t) {
  constexpr auto kWordEnds = static_cast<std::uint8_t>(kNextStop | std::uint8_t{kAfterLeftRight});
  for (std::size_t b = 0; b < 256; ++b) {
    OneByte one{SyntaxKind::Word, 0, 0};
    switch (lead[b]) {
      case kLeadSingle: one = {kSingle.kind[b], kNextAny, kSingle.keep[b]}; break;
      case kLeadLBrace: one = {SyntaxKind::LBrace, kNextAny, kSingle.keep['{']}; break;
      case kLeadRBrace: one = {SyntaxKind::RBrace, kNextAny, 0}; break;
      case kLeadLineFeed: one = {SyntaxKind::Newline, kNextAny, kSingle.keep['\n']}; break;
      case kLeadBlank: one = {SyntaxKind::Whitespace, kNextNotBlank, 0xFF}; break;
      case kLeadWord:
        // A word of one ASCII byte; after `\left` a word is one character.
        if (b < 0x80) one = {SyntaxKind::Word, kWordEnds, 0};
        break;
      default: break;
    }
    t.first[b] = one;
    const bool blank = is_blank(static_cast<char>(b));
    t.next[b] = static_cast<std::uint8_t>(kNextAny | (blank ? 0 : kNextNotBlank) |
                                          (word_stop[b] == 1 ? kNextStop : 0));
  }
}

constexpr OneByteTables make_plain_one_byte(bool expl3) {
  OneByteTables t;
  fill_one_byte(make_plain_leads(expl3, false), make_plain_word_stop(expl3).data(), t);
  return t;
}

// By expl3: the tables without short-verbatim characters.
constexpr OneByteTables kPlainOneByte[2] = {make_plain_one_byte(false), make_plain_one_byte(true)};

// The context bits that a control word's flags set.
constexpr std::uint8_t context_of(std::uint16_t flags) noexcept {
  return static_cast<std::uint8_t>(((flags & kNumber) != 0 ? kExpectsNumber : 0) |
                                   ((flags & kQuoting) != 0 ? kAfterQuoting : 0) |
                                   ((flags & kDefinition) != 0 ? kAfterDefinition : 0) |
                                   ((flags & kLeftRight) != 0 ? kAfterLeftRight : 0));
}

// What a control word may need beyond its token, by a hash of its first,
// middle and last byte and its length: the long road (a mode change,
// `\begin`, `\verb`, a built-in verbatim command), or the context bits of a
// name of the table.
// The slot of a single such name of up to 16 bytes holds its place in the
// table, so that one comparison settles the word; a slot that several share
// takes the lookup, and one that a long-road name shares takes the long road.
// Every other control word is cut and appended at once.
enum : std::uint8_t { kWordLong = 1, kWordFirstEntry = 2, kWordShared = 0xFF };
constexpr std::size_t kWordFilterBits = 12;
constexpr std::size_t kEntryNameBytes = 16;
static_assert(kWordFirstEntry + kControlWordCount < kWordShared);

// The names of kControlWords without their backslash, padded for a
// comparison of sixteen bytes at once.
struct EntryNames {
  alignas(16) std::array<std::array<char, kEntryNameBytes>, kControlWordCount> bytes{};
  std::array<std::uint8_t, kControlWordCount> length{};
  std::array<std::uint8_t, kControlWordCount> context{};
};

constexpr EntryNames make_entry_names() {
  EntryNames names;
  for (std::size_t e = 0; e < kControlWordCount; ++e) {
    const std::string_view name = kControlWords[e].text.substr(1);
    for (std::size_t k = 0; k < name.size() && k < kEntryNameBytes; ++k) {
      names.bytes[e][k] = name[k];
    }
    names.length[e] = static_cast<std::uint8_t>(name.size());
    names.context[e] = context_of(kControlWords[e].flags);
  }
  return names;
}

constexpr EntryNames kEntryNames = make_entry_names();

// The key of a control word of `length` bytes, backslash included, by the
// first, middle and last byte of its name. The middle byte tells apart
// common names that share their ends and length with a verbatim command
// (`\cite` and `\code`).
inline std::size_t filter_key(char first, char middle, char last, std::size_t length) noexcept {
  const std::uint32_t x = static_cast<std::uint32_t>(static_cast<unsigned char>(first)) |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(last)) << 8 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(middle)) << 16 |
                          static_cast<std::uint32_t>(length) << 24;
  return (x * 0x9E3779B1u) >> (32 - kWordFilterBits);
}

inline std::size_t word_filter_key(const char* word, std::size_t length) noexcept {
  return filter_key(word[1], word[length >> 1], word[length - 1], length);
}

// The same for a non-empty name without its backslash.
std::size_t name_filter_key(std::string_view name) noexcept {
  const std::size_t length = name.size() + 1;
  return filter_key(name[0], name[(length >> 1) - 1], name.back(), length);
}

using WordFilter = std::array<std::uint8_t, std::size_t{1} << kWordFilterBits>;

const std::uint8_t* builtin_word_filter() {
  static const WordFilter filter = [] {
    WordFilter f{};
    auto add_long = [&](std::string_view name) {
      f[name_filter_key(name)] = kWordLong;
    };
    constexpr std::uint16_t kContextFlags = kDefinition | kQuoting | kNumber | kLeftRight;
    for (const ControlWordEntry& entry : kControlWords) {
      if ((entry.flags & kContextFlags) == 0) add_long(entry.text.substr(1));
    }
    add_long("begin");
    add_long("verb");
    for (std::string_view name : builtin_command_names()) {
      if (!name.empty()) add_long(name);
    }
    for (std::size_t e = 0; e < kControlWordCount; ++e) {
      if ((kControlWords[e].flags & kContextFlags) == 0) continue;
      const std::string_view name = kControlWords[e].text.substr(1);
      std::uint8_t& slot = f[name_filter_key(name)];
      if (slot == 0 && name.size() <= kEntryNameBytes) {
        slot = static_cast<std::uint8_t>(kWordFirstEntry + e);
      } else if (slot != kWordLong) {
        slot = kWordShared;
      }
    }
    return f;
  }();
  return filter.data();
}

// With verbatim commands of the document's own, their names take the long
// road too; every other control word is still no verbatim command.
void fill_own_word_filter(Lexer& lx) {
  const std::uint8_t* builtin = builtin_word_filter();
  lx.own_word_filter.assign(builtin, builtin + std::tuple_size_v<WordFilter>);
  for (const auto& [name, args] : lx.definitions.commands) {
    (void)args;
    const std::string_view text = name;
    if (!text.empty()) lx.own_word_filter[name_filter_key(text)] = kWordLong;
  }
  lx.word_filter = lx.own_word_filter.data();
}

// The context bits of the control word of `length` bytes at `at`, whose
// filter slot `what` is neither empty nor the long road.
[[gnu::always_inline]] inline std::uint8_t word_context(std::uint8_t what, const char* p,
                                                        std::size_t at, std::size_t length,
                                                        std::size_t n) noexcept {
#if defined(__SSE2__)
  if (what != kWordShared && at + 1 + kEntryNameBytes <= n) {
    const std::size_t e = what - kWordFirstEntry;
    const std::size_t name_length = length - 1;
    if (kEntryNames.length[e] != name_length) return 0;
    const __m128i name =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kEntryNames.bytes[e].data()));
    const auto same =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p + at + 1), name)));
    const unsigned want = (1u << name_length) - 1;
    return (same & want) == want ? kEntryNames.context[e] : 0;
  }
#else
  (void)what;
  (void)n;
#endif
  return context_of(control_word_flags(std::string_view(p + at, length)));
}

}  // namespace

void refresh_word_stop(Lexer& lx) noexcept {
  const std::uint8_t* plain = plain_word_stop(lx.state.expl3);
  const ShortVerbChars& short_verb = lx.state.short_verb_chars;
  if (short_verb.empty()) {
    std::copy(plain, plain + 256, lx.word_stop.begin());
    lx.lead = kPlainLeads[lx.state.expl3 ? 1 : 0][lx.dtx ? 1 : 0];
    lx.one_byte = kPlainOneByte[lx.state.expl3 ? 1 : 0];
    return;
  }
  const auto& sv = short_verb.byte_table;
  for (std::size_t b = 0; b < 256; ++b) {
    lx.word_stop[b] = plain[b] != 0 ? 1 : sv[b];
    lx.lead[b] = lead_of(b, kByteClass[b], lx.state.expl3, lx.dtx, sv[b]);
  }
  fill_one_byte(lx.lead, lx.word_stop.data(), lx.one_byte);
  lx.words_by_vector = true;
  lx.word_extra = '&';
  bool extra_taken = false;
  for (char32_t c : short_verb.chars) {
    if (c >= 0x80 || (!is_word_stop_candidate(static_cast<unsigned char>(c)) && extra_taken)) {
      lx.words_by_vector = false;
      break;
    }
    if (!is_word_stop_candidate(static_cast<unsigned char>(c))) {
      lx.word_extra = static_cast<char>(c);
      extra_taken = true;
    }
  }
}


std::size_t find_byte(Lexer& lx, NextByte& cache, char byte, std::size_t from) noexcept {
  if (cache.from != kNone && cache.from <= from && (cache.at == kNone || cache.at >= from)) {
    return cache.at;
  }
  const std::size_t n = lx.text.size();
  const void* hit = from < n ? std::memchr(lx.text.data() + from, byte, n - from) : nullptr;
  cache.from = from;
  cache.at = hit == nullptr ? kNone : static_cast<std::size_t>(static_cast<const char*>(hit) -
                                                               lx.text.data());
  return cache.at;
}

std::size_t find_line_end(Lexer& lx, std::size_t from) noexcept {
  std::size_t lf = find_byte(lx, lx.next_lf, '\n', from);
  std::size_t cr = find_byte(lx, lx.next_cr, '\r', from);
  return std::min(lf, cr);
}

namespace {

// `\documentclass` and `\LoadClass` of the classes that document LaTeX code
// make `|` a short-verbatim character, as those classes do.
void class_check(Lexer& lx) {
  const std::string_view text = lx.text;
  const std::size_t n = text.size();
  std::size_t i = lx.pos;
  while (i < n && is_blank(text[i])) ++i;
  if (i < n && text[i] == '[') {
    std::size_t close = find_byte(lx, lx.next_rbracket, ']', i + 1);
    if (close == kNone) return;
    i = close + 1;
    while (i < n && (is_blank(text[i]) || is_line_end(text[i]))) ++i;
  }
  if (i >= n || text[i] != '{') return;
  std::size_t close = find_byte(lx, lx.next_rbrace, '}', i + 1);
  if (close == kNone) return;
  std::string_view name = base::trim(text.substr(i + 1, close - i - 1));
  constexpr std::string_view kClasses[] = {"l3doc", "ltxdoc", "ltnews", "amsldoc", "ltxguide"};
  if (std::find(std::begin(kClasses), std::end(kClasses), name) == std::end(kClasses)) return;
  ShortVerbChars& sv = lx.state.short_verb_chars;
  if (!sv.contains('|')) {
    sv.add('|');
    refresh_word_stop(lx);
  }
}

// The control word just appended sets the context flags by its name and may
// change a mode.
void change_mode(Lexer& lx, std::uint16_t flags);

inline void control_word_effects(Lexer& lx, std::string_view word) {
  LexerState& st = lx.state;
  const std::uint16_t flags = control_word_flags(word);
  st.context = context_of(flags);
  if ((flags & (kMakeAtLetter | kMakeAtOther | kMakeShortVerb | kDeleteShortVerb | kClassCheck |
                kExplOn | kExplOff)) != 0) {
    change_mode(lx, flags);
  }
}

// The modes that a control word's flags change.
void change_mode(Lexer& lx, std::uint16_t flags) {
  LexerState& st = lx.state;
  if (flags & kMakeAtLetter) {
    st.at_letter = true;
  } else if (flags & kMakeAtOther) {
    st.at_letter = false;
  } else if (flags & (kMakeShortVerb | kDeleteShortVerb)) {
    std::optional<char32_t> c = short_verb_char(lx.text.substr(lx.pos));
    if (!c) return;
    if (flags & kMakeShortVerb) {
      if (st.short_verb_chars.contains(*c)) return;
      st.short_verb_chars.add(*c);
    } else {
      st.short_verb_chars.remove(*c);
    }
    refresh_word_stop(lx);
  } else if (flags & kClassCheck) {
    class_check(lx);
  } else {
    st.expl3 = (flags & kExplOn) != 0;
    refresh_word_stop(lx);
  }
}

// The depth of braces after the tokens so far: every opener counts, and a
// closer where one is open.
std::uint32_t brace_depth(Lexer& lx) noexcept {
  LexerState& st = lx.state;
  std::uint32_t depth = st.brace_depth;
  for (std::size_t i = st.depth_tokens; i < lx.count; ++i) {
    const SyntaxKind kind = lx.tokens[i].kind;
    if (kind == SyntaxKind::LBrace) {
      ++depth;
    } else if (kind == SyntaxKind::RBrace && depth > 0) {
      --depth;
    }
  }
  st.brace_depth = depth;
  st.depth_tokens = lx.count;
  return depth;
}

// The number context: after `\catcode` and its relatives a backquote and the
// character after it (a backslash with its character) are one word, so that
// `` \catcode`\%=12 `` opens no comment.
bool lex_number_context(Lexer& lx) {
  const std::string_view text = lx.text;
  const std::size_t n = text.size();
  const std::size_t at = lx.pos;
  if (at + 1 >= n) return false;
  const char c = text[at + 1];
  std::size_t length;
  if (is_line_end(c)) return false;
  if (c == '\\') {
    if (at + 2 >= n || is_line_end(text[at + 2])) return false;
    length = 2 + char_length(text, at + 2, n);
  } else if ((c == '{' || c == '}') && brace_depth(lx) > 0) {
    return false;
  } else {
    length = 1 + char_length(text, at + 1, n);
  }
  emit(lx, SyntaxKind::Word, length);
  lx.state.context = 0;
  return true;
}

// The line-start state of documented sources after a token that ends at the
// position; other texts never read it.
template <bool Dtx>
[[gnu::always_inline]] inline void note_line_start(Lexer& lx, bool newline) {
  if constexpr (Dtx) {
    LexerState& st = lx.state;
    if (newline || is_line_end(lx.text[lx.pos - 1])) {
      st.at_line_start = true;
      st.doc_line = false;
    } else {
      st.at_line_start = false;
    }
  } else {
    (void)lx;
    (void)newline;
  }
}

// Appends a token that sets no mode and clears the context flags.
[[gnu::always_inline]] inline void emit_plain(Lexer& lx, SyntaxKind kind, std::size_t length) {
  put_token(lx, kind, length);
  lx.state.context = 0;
}

// The ordinary token, with the adjustments, effects and flag updates that
// depend on what came before it.
template <bool Dtx>
void lex_ordinary(Lexer& lx) {
  LexerState& st = lx.state;
  const std::string_view text = lx.text;
  const std::size_t n = text.size();
  const std::size_t at = lx.pos;
  const ScanContext ctx{text,     n, st.at_letter, st.expl3, lx.word_stop.data(),
                        &st.short_verb_chars, &lx.wide};
  if ((byte_class(text[at]) & stop_mask(st.expl3)) == 0) {
    // The delimiter after `\left` or `\right` is one character.
    const ScannedToken t = (st.context & kAfterLeftRight) != 0
                               ? ScannedToken{SyntaxKind::Word, char_length(text, at, n)}
                               : scan_word(ctx, at);
    emit_plain(lx, SyntaxKind::Word, t.length);
    note_line_start<Dtx>(lx, false);
    return;
  }
  const ScannedToken t = scan_at_inline(ctx, at);
  emit(lx, t.kind, t.length);
  switch (t.kind) {
    case SyntaxKind::Whitespace:
      break;
    case SyntaxKind::Newline:
      st.context &= static_cast<std::uint8_t>(~(kExpectsNumber | kAfterQuoting));
      break;
    case SyntaxKind::LBrace:
      st.context &= static_cast<std::uint8_t>(~(kExpectsNumber | kAfterQuoting | kAfterLeftRight));
      break;
    case SyntaxKind::ControlWord:
      control_word_effects(lx, text.substr(at, t.length));
      break;
    default:
      st.context = 0;
      break;
  }
  note_line_start<Dtx>(lx, t.kind == SyntaxKind::Newline);
}

// The checks of a short-verbatim character, a number context and a `^^A`
// comment, in that order, before the ordinary token.
template <bool Dtx>
void lex_special(Lexer& lx) {
  LexerState& st = lx.state;
  const char c = lx.text[lx.pos];
  if (st.short_verb_chars.byte_table[static_cast<unsigned char>(c)] != 0 && !st.in_macrocode &&
      (st.context & (kAfterLeftRight | kAfterQuoting)) == 0 && lex_short_verbatim(lx)) {
    st.at_line_start = false;
    return;
  }
  if (c == '`' && (st.context & kExpectsNumber) != 0 && lex_number_context(lx)) {
    st.at_line_start = false;
    return;
  }
  if (c == '^' && st.doc_line && lex_doc_comment(lx)) {
    st.at_line_start = false;
    return;
  }
  lex_ordinary<Dtx>(lx);
}

// A backslash: the verbatim checks with the name scanned once, then the
// control sequence itself.
template <bool Dtx>
void lex_backslash(Lexer& lx) {
  LexerState& st = lx.state;
  const std::string_view text = lx.text;
  const std::size_t n = text.size();
  const std::size_t at = lx.pos;
  // A backslash that is also a short-verbatim character takes the long road.
  const bool short_verb = st.short_verb_chars.byte_table[static_cast<unsigned char>('\\')] != 0;
  const std::uint8_t mask = letter_mask(st.at_letter, st.expl3);
  if (at + 1 >= n || (byte_class(text[at + 1]) & mask) == 0) {
    // A control symbol: no name, so no verbatim command.
    if (short_verb) return lex_special<Dtx>(lx);
    const std::uint32_t length = at + 1 >= n ? 1 : 1 + char_length(text, at + 1, n);
    emit_plain(lx, SyntaxKind::ControlSymbol, length);
    note_line_start<Dtx>(lx, false);
    return;
  }
  const std::size_t i = find_name_end(text.data(), at + 2, n, st.at_letter, st.expl3);
  const std::size_t length = i - at;
  const std::string_view name(text.data() + at + 1, length - 1);
  bool applied = false;
  if (length == 6 && i < n && text[i] == '{' && std::memcmp(name.data(), "begin", 5) == 0) {
    applied = lex_verbatim_environment(lx) ||
              (!st.in_macrocode && lex_verbatim_arg_environment(lx));
  }
  if (!applied && (st.context & kAfterDefinition) == 0 && may_be_verbatim_command(lx, name)) {
    applied = lex_verbatim_command(lx, i);
  }
  if (applied) {
    st.at_line_start = false;
    return;
  }
  if (short_verb) return lex_special<Dtx>(lx);
  if (length == 5 && std::memcmp(name.data(), "verb", 4) == 0) {
    // `\verb` and `\verb*` take their delimited argument into one token.
    const ScanContext ctx{text,     n, st.at_letter, st.expl3, lx.word_stop.data(),
                          &st.short_verb_chars, &lx.wide};
    const ScannedToken t = scan_control(ctx, at);
    if (t.kind == SyntaxKind::InlineVerbatim) {
      emit_plain(lx, t.kind, t.length);
      note_line_start<Dtx>(lx, false);
      return;
    }
  }
  emit(lx, SyntaxKind::ControlWord, length);
  control_word_effects(lx, std::string_view(text.data() + at, length));
  note_line_start<Dtx>(lx, false);
}

// A word at `at`, not after `\left` or `\right`, whose first byte is no
// short-verbatim character.
// `plain` says that there are no short-verbatim characters.
[[gnu::always_inline]] inline std::size_t word_length(const Lexer& lx, const char* p,
                                                      std::size_t at, std::size_t n, bool plain) {
  const LexerState& st = lx.state;
  const std::string_view text(p, n);
  std::size_t i = at + char_length(text, at, n);
  if (plain) return find_plain_word_stop(p, i, n, lx.word_stop.data()) - at;
  if (lx.words_by_vector) {
    return find_plain_word_stop<true>(p, i, n, lx.word_stop.data(), lx.word_extra) - at;
  }
  while (i < n) {
    const std::uint8_t stop = lx.word_stop[static_cast<unsigned char>(p[i])];
    if (stop == 0) {
      ++i;
    } else if (stop == 1 || st.short_verb_chars.member_at(text, i, n)) {
      break;
    } else {
      ++i;
    }
  }
  return i - at;
}

// `Roomy`: the arrays hold a token for every byte left, so that no token
// has to check for room.
template <bool Dtx, bool Roomy>
void lex_loop(Lexer& lx) {
  const std::string_view text = lx.text;
  const char* const p = text.data();
  const std::size_t n = text.size();
  LexerState& st = lx.state;
  const std::uint8_t* const filter = lx.word_filter;
  // Where the next token and its start go, and the end of the room made.
  Token* out = lx.tokens.data() + lx.count;
  std::uint32_t* out_start = lx.starts.data() + lx.count;
  Token* room_end = lx.tokens.data() + lx.tokens.size();
  // Kept here while the loop's own paths run, and in `lx` for the others.
  std::size_t pos = lx.pos;
  std::uint8_t context = st.context;
  bool at_letter = st.at_letter;
  bool expl3 = st.expl3;
  bool plain_words = st.short_verb_chars.empty();

  auto push = [&](SyntaxKind kind, std::size_t length) {
    if constexpr (!Roomy) {
      if (out == room_end) [[unlikely]] {
        lx.count = static_cast<std::size_t>(out - lx.tokens.data());
        grow_tokens(lx);
        out = lx.tokens.data() + lx.count;
        out_start = lx.starts.data() + lx.count;
        room_end = lx.tokens.data() + lx.tokens.size();
      }
    }
    *out++ = Token{std::string_view(p + pos, length), kind};
    *out_start++ = static_cast<std::uint32_t>(pos);
    pos += length;
  };
  // A control symbol or a word (of malformed UTF-8) may end with a line end.
  auto note_line_end = [&] {
    if constexpr (Dtx) {
      if (is_line_end(p[pos - 1])) {
        st.at_line_start = true;
        st.doc_line = false;
      }
    }
  };


  unsigned char c;
  while (pos < n) {
    c = static_cast<unsigned char>(p[pos]);
    if constexpr (Dtx) {
      if (st.at_line_start) goto slow;
    } else {
      // Most tokens of mathematics are one byte (a brace, a script, a blank,
      // a letter): taken here, since the dispatch's target is hard to foresee
      // among them.
      if (pos + 1 < n) {
        const OneByte one = lx.one_byte.first[c];
        const std::uint8_t next = lx.one_byte.next[static_cast<unsigned char>(p[pos + 1])];
        if ((one.ends & (next | (context & kAfterLeftRight))) != 0) [[likely]] {
          push(one.kind, 1);
          context &= one.keep;
          continue;
        }
      }
    }
    switch (lx.lead[c]) {
      case kLeadSingle:
        push(kSingle.kind[c], 1);
        context &= kSingle.keep[c];
        continue;
      case kLeadLBrace:
        push(SyntaxKind::LBrace, 1);
        context &= kSingle.keep['{'];
        continue;
      case kLeadRBrace:
        push(SyntaxKind::RBrace, 1);
        context = 0;
        continue;
      case kLeadLineFeed:
      line_feed:
        push(SyntaxKind::Newline, 1);
        context &= kSingle.keep['\n'];
        if constexpr (Dtx) {
          st.at_line_start = true;
          st.doc_line = false;
        }
        // Most lines of code are indented: the blanks are taken at once
        // rather than through the dispatch (documented sources check the
        // start of every line first).
        if (!Dtx && pos < n && lx.lead[static_cast<unsigned char>(p[pos])] == kLeadBlank) goto blank;
        continue;
      case kLeadBlank:
      blank: {
        std::size_t length = 1;
        // Most runs are one blank; indentation goes on.
        if (pos + 1 < n && is_blank(p[pos + 1])) length = skip_blanks_in(p, pos + 2, n) - pos;
        push(SyntaxKind::Whitespace, length);
        continue;
      }
      case kLeadReturn:
        push(SyntaxKind::Newline, pos + 1 < n && p[pos + 1] == '\n' ? 2 : 1);
        context &= kSingle.keep['\r'];
        if constexpr (Dtx) {
          st.at_line_start = true;
          st.doc_line = false;
        }
        continue;
      case kLeadBackquote:
        if ((context & kExpectsNumber) != 0) goto slow;
        [[fallthrough]];
      case kLeadWord: {
        // The delimiter after `\left` or `\right` is one character.
        const std::size_t length = (context & kAfterLeftRight) != 0 ? char_length(text, pos, n)
                                                                    : word_length(lx, p, pos, n, plain_words);
        push(SyntaxKind::Word, length);
        context = 0;
        note_line_end();
        // Prose is words between single blanks, taken here without the
        // dispatch, whose target is hard to foresee.
        while (pos + 1 < n && p[pos] == ' ' &&
               lx.lead[static_cast<unsigned char>(p[pos + 1])] == kLeadWord) {
          if constexpr (Dtx) {
            if (st.at_line_start) break;
          }
          push(SyntaxKind::Whitespace, 1);
          push(SyntaxKind::Word, word_length(lx, p, pos, n, plain_words));
          note_line_end();
        }
        continue;
      }
      case kLeadBackslash: {
        if (pos + 1 >= n) {
          push(SyntaxKind::ControlSymbol, 1);
          context = 0;
          continue;
        }
        // The scan of the name tells a control symbol too.
        const std::size_t name_end = find_name_end(p, pos + 1, n, at_letter, expl3);
        if (name_end == pos + 1) {
          push(SyntaxKind::ControlSymbol, 1 + char_length(text, pos + 1, n));
          context = 0;
          note_line_end();
          continue;
        }
        const std::size_t length = name_end - pos;
        const std::uint8_t what = filter[word_filter_key(p + pos, length)];
        if (what == kWordLong) goto slow;
        const std::uint8_t next_context = what != 0 ? word_context(what, p, pos, length, n) : 0;
        push(SyntaxKind::ControlWord, length);
        context = next_context;
        continue;
      }
      case kLeadComment:
        push(SyntaxKind::Comment, find_line_end_in(p, pos + 1, n) - pos);
        context = 0;
        // A comment runs up to its line end, almost always a line feed,
        // which is taken at once rather than through the dispatch.
        if (pos < n && p[pos] == '\n' && lx.lead['\n'] == kLeadLineFeed) goto line_feed;
        continue;
      case kLeadSpecial:
      case kLeadSlowBackslash:
        goto slow;
      default:
        __builtin_unreachable();  // the tables hold no other lead
    }
  slow:
    lx.count = static_cast<std::size_t>(out - lx.tokens.data());
    lx.pos = pos;
    st.context = context;
    if (Dtx && st.at_line_start && lex_line_start(lx)) {
      st.at_line_start = false;
    } else {
      switch (lx.lead[static_cast<unsigned char>(p[lx.pos])]) {
        case kLeadBackquote:
          if ((st.context & kExpectsNumber) != 0 && lex_number_context(lx)) {
            st.at_line_start = false;
            break;
          }
          lex_ordinary<Dtx>(lx);
          break;
        case kLeadBackslash:
        case kLeadSlowBackslash:
          lex_backslash<Dtx>(lx);
          break;
        case kLeadSpecial:
          lex_special<Dtx>(lx);
          break;
        default:
          lex_ordinary<Dtx>(lx);
          break;
      }
    }
    out = lx.tokens.data() + lx.count;
    out_start = lx.starts.data() + lx.count;
    room_end = lx.tokens.data() + lx.tokens.size();
    pos = lx.pos;
    context = st.context;
    at_letter = st.at_letter;
    expl3 = st.expl3;
    plain_words = st.short_verb_chars.empty();
  }
  lx.count = static_cast<std::size_t>(out - lx.tokens.data());
  lx.pos = pos;
  st.context = context;

}

}  // namespace
}  // namespace lexer_detail

using namespace lexer_detail;

ScannedToken scan_token(std::string_view rest, bool at_letter, bool expl3) {
  if (rest.empty()) QUORLIX_FATAL("rest is non-empty");
  const ScanContext ctx{rest, rest.size(), at_letter, expl3, plain_word_stop(expl3), nullptr,
                        nullptr};
  return scan_at(ctx, 0);
}

ExplSyntaxChange expl_syntax_change(std::string_view text) noexcept {
  std::uint16_t flags = control_word_flags(text);
  if (flags & kExplOn) return ExplSyntaxChange::On;
  if (flags & kExplOff) return ExplSyntaxChange::Off;
  return ExplSyntaxChange::None;
}

namespace lexer_detail {

void grow_tokens(Lexer& lx) {
  // A chunk at a time, within the reservation while it lasts.
  constexpr std::size_t kChunk = 4096;
  const std::size_t size = lx.tokens.size();
  const std::size_t spare = lx.tokens.capacity() - size;
  const std::size_t add = spare == 0 ? kChunk : std::min(spare, kChunk);
  lx.tokens.resize(size + add);
  lx.starts.resize(size + add);
}

void note_expl_switch(Lexer& lx, std::string_view control_word) {
  const ExplSyntaxChange change = expl_syntax_change(control_word);
  if (change != ExplSyntaxChange::None) {
    lx.expl_switches.push_back(
        ExplSwitch{static_cast<std::uint32_t>(lx.count), change == ExplSyntaxChange::On});
  }
}


namespace {

void lex_into(Lexer& lx, bool at_letter, bool dtx) {
  const std::string_view text = lx.text;
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    QUORLIX_FATAL("texts of 4 GiB or more cannot be lexed");
  }
  // Every token holds at least one byte, so one allocation for a token per
  // byte is never regrown. Prose comes to a token for every four bytes, but
  // mathematics to one for every byte and a half, past any smaller guess,
  // and regrowing copies the whole array; pages that are never written cost
  // nothing. Past two megabytes the reservation would crowd the blocks that
  // the allocator keeps for the next parse, so long texts get a token for
  // every two bytes and regrow if they need more.
  constexpr std::size_t kReserveEveryByteUpTo = std::size_t{2} << 20;
  const std::size_t expected = text.size() <= kReserveEveryByteUpTo ? text.size() : text.size() / 2;
  lx.tokens.reserve(expected + 16);
  lx.starts.reserve(expected + 17);
  // Sizing leaves the tokens and their starts unset, so room for all of
  // them costs nothing until they are written.
  const bool roomy = expected == text.size();
  if (roomy) {
    lx.tokens.resize(text.size());
    lx.starts.resize(text.size());
  }
  LexerState& st = lx.state;
  st.at_letter = at_letter;
  st.saved_at_letter = at_letter;
  if (lx.definitions.commands.empty()) {
    lx.word_filter = builtin_word_filter();
  } else {
    fill_own_word_filter(lx);
  }
  if (dtx) st.short_verb_chars.add('|');
  refresh_word_stop(lx);

  if (dtx) {
    if (roomy) {
      lex_loop<true, true>(lx);
    } else {
      lex_loop<true, false>(lx);
    }
  } else if (roomy) {
    lex_loop<false, true>(lx);
  } else {
    lex_loop<false, false>(lx);
  }
  const std::size_t n = text.size();
  lx.tokens.resize(lx.count);
  lx.starts.resize(lx.count);
  lx.starts.push_back(static_cast<std::uint32_t>(n));
}

}  // namespace
}  // namespace lexer_detail

base::Vec<Token> lex(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                     bool at_letter, bool dtx) {
  Lexer lx(text, verbatim_definitions, dtx);
  lex_into(lx, at_letter, dtx);
  return std::move(lx.tokens);
}

LexedText lex_with_offsets(std::string_view text, const VerbatimDefinitions& verbatim_definitions,
                           bool at_letter, bool dtx) {
  Lexer lx(text, verbatim_definitions, dtx);
  lex_into(lx, at_letter, dtx);
  return LexedText{std::move(lx.tokens), std::move(lx.starts), std::move(lx.expl_switches)};
}

}  // namespace quorlix::parser
