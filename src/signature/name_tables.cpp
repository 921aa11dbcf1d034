/*
 * Turns the embedded JSON files and text lists into lookup tables and flat lists of views. JSON
 * goes through json::read_document into a parse function, whose result holds either a value or an
 * error; the load functions make an error fatal, and the accessors run the loaders through
 * build_once. The colour and TikZ view lists borrow the strings of their tables, so asking for
 * such a list first builds the table behind it. Class and package names take no JSON path: their
 * views point straight into the embedded text.
 */
#include "signature/name_tables.h"

#include <array>
#include <charconv>

#include "base/fatal.h"
#include "signature/build_once.h"
#include "signature/embedded_data.h"
#include "signature/json_read.h"

namespace quorlix::signature {
namespace {

namespace od = simdjson::ondemand;

// Argument indices are written as decimal strings ("0"), without sign or
// leading zeros, as a JSON number would be.
bool parse_index(std::string_view key, std::uint32_t& out) {
  // "0" and "12" pass this test while "", "00" and "07" do not, so an index has one spelling and
  // two different keys cannot mean the same argument.
  if (key.empty() || (key.size() > 1 && key[0] == '0')) return false;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), out);
  // For an unsigned type from_chars accepts no sign, and it stops at the first character that is
  // not a digit: "3x" fails on the end pointer, "4294967296" on the range error in `ec`.
  return ec == std::errc() && end == key.data() + key.size();
}

// Fills `out` command by command. On false the reader holds the error and `out` may be half
// filled; read_document then drops it.
bool read_arg_enums(json::Reader& r, od::document& doc, ArgEnumTable& out) {
  od::json_type type;
  if (auto e = doc.type().get(type); e != simdjson::SUCCESS) return r.fail_syntax(e, doc);
  if (type != od::json_type::object) return r.fail_invalid_type(doc, "a map");
  od::object commands;
  if (auto e = doc.get_object().get(commands); e != simdjson::SUCCESS) {
    return r.fail_syntax(e, doc);
  }
  return r.for_each_field(commands, doc, [&](std::string_view command, const char*,
                                             od::value& value) {
    od::object indices;
    if (!r.open_object(value, "a map", doc, indices)) return false;
    base::HashMap<std::uint32_t, base::Vec<base::SmallString>> by_index;
    bool ok = r.for_each_field(indices, doc, [&](std::string_view key, const char* key_text,
                                                 od::value& list) {
      std::uint32_t index = 0;
      if (!parse_index(key, index)) {
        base::String quoted;
        json::append_debug_string(quoted, key);
        return r.fail_at_parts(r.after_key(key_text),
                               {"invalid value: string ", quoted, ", expected an argument index"});
      }
      base::Vec<base::SmallString> values;
      if (!r.read_string_list(list, doc, values)) return false;
      // A repeated index replaces the earlier list; the two are not joined.
      by_index.insert_or_assign(index, std::move(values));
      return true;
    });
    if (!ok) return false;
    // A repeated command replaces its whole inner map: after {"a":{"0":["x"]},"a":{"1":["y"]}}
    // only index 1 of `a` is left. The `command` view still holds after the nested reads because
    // simdjson keeps unescaped strings in the parser's buffer for the whole document.
    out.insert_or_assign(base::SmallString(command), std::move(by_index));
    return true;
  });
}

// A record of two required string lists; other keys are read over.
template <class Record>
bool read_two_lists(json::Reader& r, od::document& doc, std::string_view record,
                    const std::array<std::string_view, 2>& names, Record& out,
                    base::Vec<base::SmallString> Record::*first,
                    base::Vec<base::SmallString> Record::*second) {
  od::json_type type;
  if (auto e = doc.type().get(type); e != simdjson::SUCCESS) return r.fail_syntax(e, doc);
  if (type != od::json_type::object) return r.fail_invalid_type(doc, record);
  od::object object;
  if (auto e = doc.get_object().get(object); e != simdjson::SUCCESS) {
    return r.fail_syntax(e, doc);
  }
  std::array<bool, 2> seen{};
  bool ok = r.for_each_field(object, doc, [&](std::string_view key, const char* key_text,
                                              od::value& value) {
    // The position in `names` picks the slot in `seen` and the target member, so `names`, `first`
    // and `second` must be passed in matching order.
    int field = key == names[0] ? 0 : key == names[1] ? 1 : -1;
    if (field < 0) return r.skip_any(value, doc);
    if (seen[static_cast<std::size_t>(field)]) {
      return r.fail_at_parts(r.after_key(key_text), {"duplicate field `", key, "`"});
    }
    seen[static_cast<std::size_t>(field)] = true;
    return r.read_string_list(value, doc, out.*(field == 0 ? first : second));
  });
  if (!ok) return false;
  // Runs after all fields are read, as keys may come in either order. If both are absent, the
  // first in `names` is the one reported.
  for (std::size_t i = 0; i < 2; ++i) {
    if (!seen[i]) {
      // After the record's closing brace, where its reader notices.
      std::size_t end = r.value_end(r.skip_white_space(0));
      return r.fail_at_parts(end, {"missing field `", names[i], "`"});
    }
  }
  return true;
}

// Takes the result by value so that the table can be moved out of it. The dereference below relies
// on the fatal report not returning.
template <class T>
T loaded_or_fatal(ReadResult<T> result, std::string_view message) {
  if (!result.ok()) QUORLIX_FATAL_PARTS(message, ": ", describe_read_error(result.error));
  return std::move(*result.value);
}

// The views borrow from `strings`, which must stay in place and unchanged for as long as the list
// is used; the callers here pass members of process-long tables.
ViewList views_of(const base::Vec<base::SmallString>& strings) {
  ViewList out;
  out.reserve(strings.size());
  for (const base::SmallString& s : strings) out.push_back(s.view());
  return out;
}

}  // namespace

ReadResult<ArgEnumTable> parse_arg_enums(std::string_view text) {
  return json::read_document<ArgEnumTable>(text, read_arg_enums);
}

ReadResult<ColorTable> parse_color_table(std::string_view text) {
  return json::read_document<ColorTable>(
      text, [](json::Reader& r, od::document& doc, ColorTable& out) {
        return read_two_lists(r, doc, "struct ColorTable", {"names", "models"}, out,
                              &ColorTable::names, &ColorTable::models);
      });
}

ReadResult<TikzLibraries> parse_tikz_libraries(std::string_view text) {
  return json::read_document<TikzLibraries>(
      text, [](json::Reader& r, od::document& doc, TikzLibraries& out) {
        return read_two_lists(r, doc, "struct TikzLibraries", {"tikz", "pgf"}, out,
                              &TikzLibraries::tikz, &TikzLibraries::pgf);
      });
}

ArgEnumTable load_arg_enums(std::string_view text) {
  return loaded_or_fatal(parse_arg_enums(text), "bundled data/arg_enums.json must be valid");
}

ColorTable load_color_table(std::string_view text) {
  return loaded_or_fatal(parse_color_table(text), "bundled data/colors.json must be valid");
}

TikzLibraries load_tikz_libraries(std::string_view text) {
  return loaded_or_fatal(parse_tikz_libraries(text),
                         "bundled data/tikz_libraries.json must be valid");
}

std::optional<std::string_view> next_name_line(NameLines& lines) noexcept {
  while (!lines.rest.empty()) {
    std::size_t lf = lines.rest.find('\n');
    std::string_view line = lines.rest.substr(0, lf);
    if (lf == std::string_view::npos) {
      lines.rest = {};
    } else {
      lines.rest.remove_prefix(lf + 1);
      // A carriage return goes only when a line feed followed it; on a last line without one it
      // stays part of the name. This comes before the tests below, so that "---\r\n" is still seen
      // as the separator.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    // The empty test guards line[0]. From "a\n#b\n\nc" the calls give "a", then "c", then nothing.
    // A `#` after leading blanks does not count as a comment.
    if (line.empty() || line[0] == '#' || line == "---") continue;
    return line;
  }
  return std::nullopt;
}

NameList parse_name_list(std::string_view text) {
  NameList out;
  // One pass to size the list, one to fill it: the lists are thousands of
  // names long.
  std::size_t count = 0;
  // Advances its own cursor over `text`; the filling pass starts again from a fresh one. The names
  // are views, so `text` must outlive the list.
  for (NameLines lines{text}; next_name_line(lines);) ++count;
  out.reserve(count);
  NameLines lines{text};
  while (std::optional<std::string_view> line = next_name_line(lines)) out.push_back(*line);
  return out;
}

const ArgEnumTable& arg_enums() {
  return build_once<ArgEnumTable>([] { return load_arg_enums(embedded::arg_enums_json()); });
}

const ColorTable& color_table() {
  return build_once<ColorTable>([] { return load_color_table(embedded::colors_json()); });
}

const TikzLibraries& tikz_libraries() {
  return build_once<TikzLibraries>(
      [] { return load_tikz_libraries(embedded::tikz_libraries_json()); });
}

const ViewList& color_names() {
  return build_once<ViewList>([] { return views_of(color_table().names); });
}

const ViewList& color_models() {
  return build_once<ViewList>([] { return views_of(color_table().models); });
}

const ViewList& tikz_library_names() {
  return build_once<ViewList>([] { return views_of(tikz_libraries().tikz); });
}

const ViewList& pgf_library_names() {
  return build_once<ViewList>([] { return views_of(tikz_libraries().pgf); });
}

const NameList& class_names() {
  return build_once<NameList>([] { return parse_name_list(embedded::class_names_txt()); });
}

const NameList& package_names() {
  return build_once<NameList>([] { return parse_name_list(embedded::package_names_txt()); });
}

// Null means that the command or the index is not in the table. An index listed with an empty
// array gives a pointer to an empty list instead, so callers should test both.
const base::Vec<base::SmallString>* arg_enum_values(std::string_view command,
                                                    std::uint32_t index) {
  const auto* by_index = base::find_ptr(arg_enums(), command);
  if (by_index == nullptr) return nullptr;
  return base::find_ptr(*by_index, index);
}

}  // namespace quorlix::signature
