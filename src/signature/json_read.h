// Reading the built-in JSON files: the pieces the readers share on top of
// simdjson's on-demand API (kept out of the readers' own headers).
//
// Errors follow the wording and the positions of a serde-style reader, so a
// message names the record and the field the way the data's authors think of
// them ("unknown field `x`, expected one of `a`, `b`") and points where the
// reader stood when it noticed the fault.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "base/alloc.h"
#include "signature/read_result.h"

namespace quorlix::signature {

namespace json {

namespace od = simdjson::ondemand;

// The byte offsets of a text mapped to lines and columns; every helper that
// reports an error takes an offset into the text being read.
class Reader {
 public:
  explicit Reader(std::string_view text) noexcept : text_(text) {}

  std::string_view text() const noexcept { return text_; }
  bool failed() const noexcept { return failed_; }
  ReadError take_error() { return std::move(error_); }

  // Records the first error only (later ones are consequences); returns false
  // so that callers can `return fail(...)`.
  bool fail_at(std::size_t index, std::string_view message);
  bool fail_at_parts(std::size_t index, std::initializer_list<std::string_view> pieces);
  // A fault in the byte at `index`, as syntax errors are reported.
  bool fail_on_byte(std::size_t index, std::string_view message) {
    return fail_at(index < text_.size() ? index + 1 : text_.size(), message);
  }
  // A simdjson error; `document` tells where its iteration stood.
  bool fail_syntax(simdjson::error_code code, od::document& document);
  // An error of simdjson's first stage (before any iteration).
  bool fail_stage1(simdjson::error_code code);

  // After the top-level value, which the text holds up to `end`: only white
  // space may follow it.
  bool check_end(od::document& document, std::size_t end);

  std::size_t offset_of(const char* p) const noexcept {
    return static_cast<std::size_t>(p - text_.data());
  }
  std::size_t skip_white_space(std::size_t i) const noexcept;
  // The offset just after the value that starts at `start` (which simdjson
  // has already accepted as far as the caller read it).
  std::size_t value_end(std::size_t start) const noexcept;
  // The offset just after the closing quote of a key whose text starts at
  // `key_text` (right after its opening quote).
  std::size_t key_end(const char* key_text) const noexcept;
  // Where a fault in a record's key is reported: after the key and the white
  // space that follows it.
  std::size_t after_key(const char* key_text) const noexcept {
    return skip_white_space(key_end(key_text));
  }

  // "invalid type: {unexpected}, expected {expected}" for the value `v`, which
  // is consumed: a scalar is reported after its last byte, an array or object
  // at its opening bracket.
  bool fail_invalid_type(od::value& v, std::string_view expected, od::document& document);
  bool fail_invalid_type(od::document& v, std::string_view expected);
  // The unexpected-value text of `v` ("null", "boolean `true`", "string \"x\"",
  // "sequence", "map") and where an invalid-type error about it stands. A
  // scalar is consumed; an array or object is not.
  template <class V>
  bool describe_value(V& v, od::document& document, base::String& out, std::size_t& at);

  // Reads any value to its end, checking its syntax (values that a record
  // reads over must still be JSON). Nesting is bounded.
  bool skip_any(od::value& v, od::document& document, int depth = 0);

  // Reads a string value; a value of another type is an invalid-type error.
  bool read_string(od::value& v, std::string_view expected, od::document& document,
                   std::string_view& out);

  // Opens `v` as an object; a value of another type is an invalid-type error.
  bool open_object(od::value& v, std::string_view expected, od::document& document,
                   od::object& out);

  // Calls `on_field(key, key_text, value)` for every field in order, with
  // the key unescaped; `key_text` points just after its opening quote.
  template <class OnField>
  bool for_each_field(od::object& object, od::document& document, OnField&& on_field) {
    for (auto entry : object) {
      od::field field;
      if (auto e = std::move(entry).get(field); e != simdjson::SUCCESS) {
        return fail_syntax(e, document);
      }
      // The raw key first: unescaping consumes it.
      const char* key_text = field.key().raw();
      std::string_view key;
      if (auto e = field.unescaped_key().get(key); e != simdjson::SUCCESS) {
        return fail_syntax(e, document);
      }
      if (!on_field(key, key_text, field.value())) return false;
    }
    return true;
  }

  // Reads an array of strings.
  template <class Out>
  bool read_string_list(od::value& v, od::document& document, Out& out) {
    od::json_type type;
    if (auto e = v.type().get(type); e != simdjson::SUCCESS) return fail_syntax(e, document);
    if (type != od::json_type::array) return fail_invalid_type(v, "a sequence", document);
    od::array array;
    if (auto e = v.get_array().get(array); e != simdjson::SUCCESS) {
      return fail_syntax(e, document);
    }
    out.clear();
    for (auto element : array) {
      od::value item;
      if (auto e = element.get(item); e != simdjson::SUCCESS) return fail_syntax(e, document);
      std::string_view s;
      if (!read_string(item, "a string", document, s)) return false;
      out.emplace_back(s);
    }
    return true;
  }

 private:
  std::string_view text_;
  ReadError error_;
  bool failed_ = false;
};

// Reads `text` as one JSON value with `read(reader, document, out)`. Only
// JSON white space may follow the value.
template <class T, class Read>
ReadResult<T> read_document(std::string_view text, Read&& read);

// serde's list of alternatives: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
base::String one_of(std::span<const std::string_view> names);

// Rust's debug form of a string ("x" with quotes and escapes), as serde
// quotes an unexpected string.
void append_debug_string(base::String& out, std::string_view s);

// A JSON number as serde reports it: "integer `5`", "integer `-1`",
// "floating point `2.5`". `token` is the number's text.
base::String describe_number(std::string_view token, double value);

// The shortest text that reads back as `value`, laid out as Rust's ryu does
// ("1000.0", "0.001", "1e30", "1.5e-7").
base::String format_float(double value);

// A copy of the text with the padding that simdjson may read past its end
// (of any content).
struct Padded {
  base::String buffer;
};
Padded pad(std::string_view text);

template <class T, class Read>
ReadResult<T> read_document(std::string_view text, Read&& read) {
  ReadResult<T> result;
  // Positions are offsets into the copy, where simdjson's pointers point.
  Padded padded = pad(text);
  Reader reader(std::string_view(padded.buffer.data(), text.size()));
  // simdjson wants an object at the top to end its text, so it reads only as
  // far as the top-level value reaches; what follows is checked after the
  // value, where a serde-style reader notices it.
  const std::size_t end = reader.value_end(reader.skip_white_space(0));
  od::parser parser;
  od::document document;
  if (auto e = parser.iterate(padded.buffer.data(), end, padded.buffer.size())
                   .get(document);
      e != simdjson::SUCCESS) {
    reader.fail_stage1(e);
    result.error = reader.take_error();
    return result;
  }
  T value{};
  if (!read(reader, document, value) || !reader.check_end(document, end)) {
    result.error = reader.take_error();
    return result;
  }
  result.value.emplace(std::move(value));
  return result;
}

}  // namespace json
}  // namespace quorlix::signature
