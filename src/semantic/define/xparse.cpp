#include "semantic/define/xparse.h"

#include "base/text.h"

namespace quorlix::semantic::define {

namespace {

using signature::ArgSpec;

struct Char {
  char32_t code_point;
  std::size_t length;
};

// The character at `pos` (which is before the end). A sequence cut short by
// the end of the text is one character of its remaining bytes.
Char char_at(std::string_view text, std::size_t pos) noexcept {
  std::size_t want = base::utf8_length_of_lead(static_cast<unsigned char>(text[pos]));
  if (want > text.size() - pos) return {0xFFFD, text.size() - pos};
  return {base::decode_utf8(text, pos).code_point, want};
}

void skip_white_space(std::string_view text, std::size_t& pos) noexcept {
  while (pos < text.size()) {
    Char c = char_at(text, pos);
    if (!base::is_white_space(c.code_point)) return;
    pos += c.length;
  }
}

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// After white space, a `{` and everything up to the `}` that balances it
// (backslashes do not escape braces here); an unbalanced group runs to the
// end. Anything other than `{` is left where it is.
void skip_braced_group(std::string_view text, std::size_t& pos) noexcept {
  skip_white_space(text, pos);
  if (pos >= text.size() || text[pos] != '{') return;
  std::size_t depth = 0;
  // Braces are ASCII, so scanning bytes never splits a character.
  for (; pos < text.size(); ++pos) {
    if (text[pos] == '{') {
      ++depth;
    } else if (text[pos] == '}' && --depth == 0) {
      ++pos;
      return;
    }
  }
}

// The argument for a delimiter pair: `[` `]` gives a bracketed argument,
// `{` `}` a braced one, anything else none.
std::optional<ArgSpec> delimited(const std::optional<base::String>& open,
                                 const std::optional<base::String>& close, bool required) {
  if (!open || !close) return std::nullopt;
  if (*open == "[" && *close == "]") return ArgSpec{required, true};
  if (*open == "{" && *close == "}") return ArgSpec{required, false};
  return std::nullopt;
}

}  // namespace

std::optional<base::String> next_arg_spec_token(std::string_view spec, std::size_t& pos) {
  skip_white_space(spec, pos);
  if (pos >= spec.size()) return std::nullopt;
  std::size_t start = pos;
  if (spec[pos] != '\\') {
    pos += char_at(spec, pos).length;
    return base::to_string(spec.substr(start, pos - start));
  }
  ++pos;
  if (pos >= spec.size()) return base::to_string("\\");
  if (is_ascii_letter(spec[pos])) {
    while (pos < spec.size() && is_ascii_letter(spec[pos])) ++pos;
  } else {
    pos += char_at(spec, pos).length;
  }
  return base::to_string(spec.substr(start, pos - start));
}

base::Vec<ArgSpec> parse_xparse_spec(std::string_view spec) {
  base::Vec<ArgSpec> args;
  std::size_t pos = 0;
  for (;;) {
    // Prefixes, in any number and order.
    for (;;) {
      skip_white_space(spec, pos);
      if (pos >= spec.size()) return args;
      if (spec[pos] == '!' || spec[pos] == '+') {
        ++pos;
      } else if (spec[pos] == '>') {
        ++pos;
        skip_braced_group(spec, pos);  // the argument processor
      } else {
        break;
      }
    }
    char letter = spec[pos];
    pos += char_at(spec, pos).length;
    switch (letter) {
      case 'm':
        args.push_back(ArgSpec{true, false});
        break;
      case 'o':
        args.push_back(ArgSpec{false, true});
        break;
      case 'O':
        skip_braced_group(spec, pos);  // the default
        args.push_back(ArgSpec{false, true});
        break;
      case 'r':
      case 'R':
      case 'd':
      case 'D': {
        std::optional<base::String> open = next_arg_spec_token(spec, pos);
        std::optional<base::String> close = next_arg_spec_token(spec, pos);
        if (letter == 'R' || letter == 'D') skip_braced_group(spec, pos);  // the default
        bool required = letter == 'r' || letter == 'R';
        if (std::optional<ArgSpec> arg = delimited(open, close, required)) args.push_back(*arg);
        break;
      }
      case 's':
      case 'v':
        break;
      case 't':
        next_arg_spec_token(spec, pos);  // the test token
        break;
      case 'e':
        skip_braced_group(spec, pos);  // the embellishment tokens
        break;
      case 'E':
        skip_braced_group(spec, pos);  // the tokens
        skip_braced_group(spec, pos);  // and their defaults
        break;
      default:
        // A multi-byte character lands here too: its lead byte is no letter.
        return args;
    }
  }
}

}  // namespace quorlix::semantic::define
