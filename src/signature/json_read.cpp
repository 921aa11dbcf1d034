/*
 * Reads JSON through simdjson's on-demand parser and turns every fault it meets into one ReadError
 * with a message, line and column. The helpers that open an object, read a string or skip a value
 * return false after a fault, and only the first fault is kept, so callers can pass the false
 * upward. Positions come from pointers into the reader's text, turned into byte offsets; small
 * scans of that text find where keys and values end. The functions at the end spell names, strings
 * and numbers for the messages.
 */
#include "signature/json_read.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "base/text.h"

namespace quorlix::signature {

namespace {

void append_decimal(base::String& out, std::uint64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;  // 24 bytes hold every 64-bit number
  out.append(digits, end);
}

}  // namespace

base::String describe_read_error(const ReadError& error) {
  base::String out = error.message;
  out += " at line ";
  append_decimal(out, error.line);
  out += " column ";
  append_decimal(out, error.column);
  return out;
}

namespace json {
namespace {

// serde_json nests at most this deep; the readers never need more than a
// handful of levels, and the bound keeps the walk's recursion in check.
constexpr int kMaxDepth = 128;

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A raw token from simdjson may run on to the next token, so "12 " has to lose its blank before
// its length or text is used.
std::string_view trim_json_space_end(std::string_view s) noexcept {
  while (!s.empty() && is_json_space(s.back())) s.remove_suffix(1);
  return s;
}

// The words of a serde-style reader for the faults that simdjson reports by
// code; the others keep simdjson's own text.
std::string_view syntax_message(simdjson::error_code code) noexcept {
  switch (code) {
    case simdjson::EMPTY:
      return "EOF while parsing a value";
    case simdjson::UNCLOSED_STRING:
      return "EOF while parsing a string";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
      return "EOF while parsing a list or an object";
    case simdjson::UNESCAPED_CHARS:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case simdjson::STRING_ERROR:
      return "invalid escape";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
      return "expected ident";
    case simdjson::NUMBER_ERROR:
      return "invalid number";
    case simdjson::NUMBER_OUT_OF_RANGE:
      return "number out of range";
    case simdjson::UTF8_ERROR:
      return "invalid unicode code point";
    case simdjson::TRAILING_CONTENT:
      return "trailing characters";
    case simdjson::DEPTH_ERROR:
      return "recursion limit exceeded";
    case simdjson::TAPE_ERROR:
    case simdjson::INCORRECT_TYPE:
      return "malformed JSON";
    default:
      return simdjson::error_message(code);
  }
}

// A document returns its raw token as a result that can fail, a value returns it directly. A
// failure becomes a view with null data, which `describe_value` tests before taking an offset.
template <class V>
std::string_view token_of(V& v) noexcept {
  if constexpr (std::is_same_v<V, od::document>) {
    std::string_view token;
    if (v.raw_json_token().get(token) != simdjson::SUCCESS) return {};
    return token;
  } else {
    return v.raw_json_token();
  }
}

}  // namespace

// simdjson reads in blocks and may touch up to SIMDJSON_PADDING bytes past the text, so that many
// must be allocated after it. The JSON itself still ends at `text.size()`, not at the buffer's
// size.
Padded pad(std::string_view text) {
  Padded out;
  out.buffer.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  out.buffer.assign(text.data(), text.size());
  out.buffer.append(simdjson::SIMDJSON_PADDING, '\0');
  return out;
}

bool Reader::fail_at(std::size_t index, std::string_view message) {
  return fail_at_parts(index, {message});
}

// The first fault wins: a later call changes nothing, so a caller that fails in turn cannot hide
// the cause. The result is always false, which lets callers return it directly. No piece may view
// `error_.message`, as that is cleared before the pieces are joined.
bool Reader::fail_at_parts(std::size_t index, std::initializer_list<std::string_view> pieces) {
  if (failed_) return false;
  failed_ = true;
  if (index > text_.size()) index = text_.size();
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error_.message.clear();
  for (std::string_view piece : pieces) error_.message += piece;
  error_.line = line;
  error_.column = static_cast<std::uint32_t>(index - line_start);
  return false;
}

bool Reader::fail_syntax(simdjson::error_code code, od::document& document) {
  const char* at = nullptr;
  std::size_t index = text_.size();
  // simdjson has no location once its tokens are used up; the fault is then put at the end of the
  // text, as is a location that lies outside it, such as in the padding.
  if (document.current_location().get(at) == simdjson::SUCCESS && at >= text_.data() &&
      at <= text_.data() + text_.size()) {
    index = offset_of(at);
  }
  return fail_on_byte(index, syntax_message(code));
}

bool Reader::fail_stage1(simdjson::error_code code) {
  // The first stage reports no position; find the fault the way it did.
  std::size_t index = text_.size();
  if (code == simdjson::UTF8_ERROR) {
    std::size_t bad = base::find_invalid_utf8(text_);
    if (bad != std::string_view::npos) index = bad;
  } else if (code == simdjson::UNESCAPED_CHARS) {
    // Tracks the quotes, because a control character counts as this fault only inside a string.
    // The byte after a backslash is stepped over, so an escaped quote does not end the string.
    bool in_string = false;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      char c = text_[i];
      if (in_string) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          in_string = false;
        } else if (static_cast<unsigned char>(c) < 0x20) {
          index = i;
          break;
        }
      } else if (c == '"') {
        in_string = true;
      }
    }
  } else if (code == simdjson::EMPTY) {
    return fail_at(text_.size(), syntax_message(code));
  }
  // Codes without a search above, such as an unclosed string, are placed at the end of the text.
  return fail_on_byte(index, syntax_message(code));
}

// To be called once the root value has been read, with the index just past it. If simdjson has no
// token left, the rest of the text from `end` may hold JSON white space only.
bool Reader::check_end(od::document& document, std::size_t end) {
  const char* at = nullptr;
  if (document.current_location().get(at) == simdjson::SUCCESS) {
    // simdjson saw more than the value (a closing bracket too many).
    return fail_on_byte(offset_of(at), "trailing characters");
  }
  std::size_t next = skip_white_space(end);
  if (next < text_.size()) return fail_on_byte(next, "trailing characters");
  return true;
}

std::size_t Reader::skip_white_space(std::size_t i) const noexcept {
  while (i < text_.size() && is_json_space(text_[i])) ++i;
  return i;
}

// `key_text` points just past the opening quote, and the result is the index just past the closing
// one. For `"a\"b"` the scan starts at 1, jumps from the backslash at 2 to 4, and the quote at 5
// gives 6.
std::size_t Reader::key_end(const char* key_text) const noexcept {
  std::size_t i = offset_of(key_text);
  while (i < text_.size()) {
    char c = text_[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '"') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return text_.size();
}

// `start` must be the value's first byte, as that byte alone selects the scan; leading white space
// would give an empty value.
std::size_t Reader::value_end(std::size_t start) const noexcept {
  const std::size_t n = text_.size();
  if (start >= n) return n;
  char first = text_[start];
  if (first == '"') return key_end(text_.data() + start + 1);
  if (first == '{' || first == '[') {
    // Both kinds of bracket share one count and are not matched against each other. Strings are
    // jumped over, so the bracket in `[{"a":"]"}]` is not counted and the result is 11. The first
    // byte is an opening bracket, so the count cannot fall below zero.
    std::size_t depth = 0;
    std::size_t i = start;
    while (i < n) {
      char c = text_[i];
      if (c == '"') {
        i = key_end(text_.data() + i + 1);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return n;
  }
  // A number or literal ends at white space or a delimiter. `strchr` also finds the terminator of
  // its own list, so a zero byte ends the token as well.
  std::size_t i = start;
  while (i < n && !is_json_space(text_[i]) && std::strchr(",]}:", text_[i]) == nullptr) ++i;
  return i;
}

// Puts the words for the value into `out` and the index for the error into `at`: just past a
// scalar, but at the opening bracket of an array or object. False means that the value itself was
// malformed and that fault is recorded.
template <class V>
bool Reader::describe_value(V& v, od::document& document, base::String& out, std::size_t& at) {
  od::json_type type;
  if (auto e = v.type().get(type); e != simdjson::SUCCESS) return fail_syntax(e, document);
  // The token must be taken before the getters below, which move the on-demand parser past the
  // value.
  std::string_view token = token_of(v);
  std::size_t start = token.data() != nullptr ? offset_of(token.data()) : text_.size();
  at = start + trim_json_space_end(token).size();
  switch (type) {
    case od::json_type::null: {
      bool is_null = false;
      if (auto e = v.is_null().get(is_null); e != simdjson::SUCCESS) return fail_syntax(e, document);
      // The type is judged by the first byte, so another word starting with n gets here as well,
      // and `is_null` then answers false.
      if (!is_null) return fail_on_byte(start, syntax_message(simdjson::N_ATOM_ERROR));
      out = "null";
      return true;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (auto e = v.get_bool().get(b); e != simdjson::SUCCESS) return fail_syntax(e, document);
      out = b ? "boolean `true`" : "boolean `false`";
      return true;
    }
    case od::json_type::number: {
      double d = 0;
      if (auto e = v.get_double().get(d); e != simdjson::SUCCESS) return fail_syntax(e, document);
      // The token goes along with the double because a double cannot hold every integer above 2^53
      // exactly.
      out = describe_number(trim_json_space_end(token), d);
      return true;
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto e = v.get_string().get(s); e != simdjson::SUCCESS) return fail_syntax(e, document);
      out = "string ";
      append_debug_string(out, s);
      return true;
    }
    case od::json_type::array:
      out = "sequence";
      at = start;
      return true;
    case od::json_type::object:
      out = "map";
      at = start;
      return true;
  }
  return fail_syntax(simdjson::INCORRECT_TYPE, document);
}

// The template's body is in this source file, so other sources can link only to the value types
// instantiated here.
template bool Reader::describe_value(od::value&, od::document&, base::String&, std::size_t&);
template bool Reader::describe_value(od::document&, od::document&, base::String&, std::size_t&);

// If the value turns out to be malformed while it is described, that syntax fault stands and no
// type fault is added. Otherwise the message reads like "invalid type: integer `5`, expected a
// string".
bool Reader::fail_invalid_type(od::value& v, std::string_view expected, od::document& document) {
  base::String unexpected;
  std::size_t at = 0;
  if (!describe_value(v, document, unexpected, at)) return false;
  return fail_at_parts(at, {"invalid type: ", unexpected, ", expected ", expected});
}

bool Reader::fail_invalid_type(od::document& v, std::string_view expected) {
  base::String unexpected;
  std::size_t at = 0;
  if (!describe_value(v, v, unexpected, at)) return false;
  return fail_at_parts(at, {"invalid type: ", unexpected, ", expected ", expected});
}

// The on-demand parser checks a value only when it is read. An unwanted value is therefore still
// walked to its leaves, so that a bad number or escape inside it is reported.
bool Reader::skip_any(od::value& v, od::document& document, int depth) {
  od::json_type type;
  if (auto e = v.type().get(type); e != simdjson::SUCCESS) return fail_syntax(e, document);
  switch (type) {
    case od::json_type::array: {
      // `depth` grows by one for each container entered. At 128 a further array or object is
      // refused before it is opened, while a scalar at that depth is still read.
      if (depth >= kMaxDepth) {
        return fail_on_byte(offset_of(v.raw_json_token().data()), "recursion limit exceeded");
      }
      od::array array;
      if (auto e = v.get_array().get(array); e != simdjson::SUCCESS) {
        return fail_syntax(e, document);
      }
      for (auto element : array) {
        od::value item;
        if (auto e = element.get(item); e != simdjson::SUCCESS) return fail_syntax(e, document);
        if (!skip_any(item, document, depth + 1)) return false;
      }
      return true;
    }
    case od::json_type::object: {
      if (depth >= kMaxDepth) {
        return fail_on_byte(offset_of(v.raw_json_token().data()), "recursion limit exceeded");
      }
      od::object object;
      if (auto e = v.get_object().get(object); e != simdjson::SUCCESS) {
        return fail_syntax(e, document);
      }
      for (auto entry : object) {
        od::field field;
        std::string_view key;
        if (auto e = std::move(entry).get(field); e != simdjson::SUCCESS) return fail_syntax(e, document);
        // The key is not used, but unescaping it brings out a bad escape.
        if (auto e = field.unescaped_key().get(key); e != simdjson::SUCCESS) {
          return fail_syntax(e, document);
        }
        if (!skip_any(field.value(), document, depth + 1)) return false;
      }
      return true;
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto e = v.get_string().get(s); e != simdjson::SUCCESS) return fail_syntax(e, document);
      return true;
    }
    case od::json_type::number: {
      double d = 0;
      if (auto e = v.get_double().get(d); e != simdjson::SUCCESS) return fail_syntax(e, document);
      return true;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (auto e = v.get_bool().get(b); e != simdjson::SUCCESS) return fail_syntax(e, document);
      return true;
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto e = v.is_null().get(is_null); e != simdjson::SUCCESS) return fail_syntax(e, document);
      if (!is_null) {
        return fail_on_byte(offset_of(v.raw_json_token().data()),
                            syntax_message(simdjson::N_ATOM_ERROR));
      }
      return true;
    }
  }
  return fail_syntax(simdjson::INCORRECT_TYPE, document);
}

// The type is tested before `get_object`, so that a mismatch is told with the value found and
// `expected` instead of as a bare simdjson code. `out` is usable only when the result is true.
bool Reader::open_object(od::value& v, std::string_view expected, od::document& document,
                         od::object& out) {
  od::json_type type;
  if (auto e = v.type().get(type); e != simdjson::SUCCESS) return fail_syntax(e, document);
  if (type != od::json_type::object) return fail_invalid_type(v, expected, document);
  if (auto e = v.get_object().get(out); e != simdjson::SUCCESS) return fail_syntax(e, document);
  return true;
}

// `out` views the parser's buffer of unescaped strings and not the reader's text. It has no offset
// there, and it stays valid only as long as the parser lives and starts no other document.
bool Reader::read_string(od::value& v, std::string_view expected, od::document& document,
                         std::string_view& out) {
  od::json_type type;
  if (auto e = v.type().get(type); e != simdjson::SUCCESS) return fail_syntax(e, document);
  if (type != od::json_type::string) return fail_invalid_type(v, expected, document);
  if (auto e = v.get_string().get(out); e != simdjson::SUCCESS) return fail_syntax(e, document);
  return true;
}

// Two names give "`a` or `b`", three give "one of `a`, `b`, `c`". A single name stands alone in
// its backquotes, and no names give an empty text.
base::String one_of(std::span<const std::string_view> names) {
  base::String out;
  if (names.size() == 2) {
    out += '`';
    out += *names.begin();
    out += "` or `";
    out += *(names.begin() + 1);
    out += '`';
    return out;
  }
  if (names.size() > 2) out += "one of ";
  bool first = true;
  for (std::string_view name : names) {
    if (!first) out += ", ";
    first = false;
    out += '`';
    out += name;
    out += '`';
  }
  return out;
}

// Works byte by byte: the bytes of a multi-byte UTF-8 character are all 0x80 or above, match no
// case and pass through unchanged.
void append_debug_string(base::String& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u{";
          if (b >= 0x10) out += kHex[b >> 4];
          out += kHex[b & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// A token without a point or exponent is tried as a 64-bit integer, and falls through to the
// floating form when it does not fit: 18446744073709551616, one above the unsigned limit, is shown
// as `1.8446744073709552e19`.
base::String describe_number(std::string_view token, double value) {
  bool integral = token.find_first_of(".eE") == std::string_view::npos;
  if (integral && !token.empty()) {
    const char* first = token.data();
    const char* last = token.data() + token.size();
    base::String out = "integer `";
    if (token[0] != '-') {
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(first, last, n);
      if (ec == std::errc() && end == last) {
        append_decimal(out, n);
        out += '`';
        return out;
      }
    } else {
      // serde keeps "-0" and integers below the 64-bit range as floats.
      std::int64_t n = 0;
      auto [end, ec] = std::from_chars(first, last, n);
      if (ec == std::errc() && end == last && n != 0) {
        out += '-';
        // Negating the lowest 64-bit value would overflow, so its magnitude, 2^63, is given
        // directly.
        append_decimal(out, n == std::numeric_limits<std::int64_t>::min()
                                ? std::uint64_t{1} << 63
                                : static_cast<std::uint64_t>(-n));
        out += '`';
        return out;
      }
    }
  }
  base::String out = "floating point `";
  out += format_float(value);
  out += '`';
  return out;
}

// Needs a finite value: the layout is worked out from the "e" of the scientific form, which
// infinity and NaN do not have.
base::String format_float(double value) {
  base::String out;
  // Zero is settled first, since the sign of -0.0 shows in its sign bit but not in a comparison
  // with 0.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  if (value < 0) {
    out += '-';
    value = -value;
  }
  // Shortest round-trip digits, then ryu's layout of them.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes hold every double in scientific form
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t e_at = sci.find('e');
  base::String digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  // `from_chars` does not accept a leading plus, and `to_chars` writes one, as in "1.5e+03".
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= value < 10^kk
  // When not negative, `k` is the number of zeros to add before the point: 1500 has digits "15"
  // and kk 4, so k is 2 and the text is "1500.0".
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls among the digits: 123.45 has digits "12345" and kk 3, giving "123", the
    // point and "45".
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small values get -kk zeros after the point: 0.00015 has digits "15" and kk -3, so three
    // zeros precede them. The range reaches down to 0.00001; 0.000001 takes the exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // One digit stands before the point, and the point is left out when no other digit follows:
    // 1e16 stays "1e16", and 0.00000025 becomes "2.5e-7".
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    int shown = kk - 1;
    if (shown < 0) {
      out += '-';
      shown = -shown;
    }
    append_decimal(out, static_cast<std::uint64_t>(shown));
  }
  return out;
}

}  // namespace json
}  // namespace quorlix::signature
