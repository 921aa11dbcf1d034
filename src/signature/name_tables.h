// The built-in name and value tables that completion draws on: allowed
// argument values, colour names and models, TikZ and PGF libraries, and the
// class and package names of the TeX distribution. Each is built on first
// access and kept for the life of the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/hash.h"
#include "base/small_string.h"
#include "signature/read_result.h"

namespace quorlix::signature {

// Command name (without backslash) to argument index to the allowed values.
using ArgEnumTable =
    base::HashMap<base::SmallString, base::HashMap<std::uint32_t, base::Vec<base::SmallString>>>;

struct ColorTable {
  base::Vec<base::SmallString> names;
  base::Vec<base::SmallString> models;
};

struct TikzLibraries {
  base::Vec<base::SmallString> tikz;
  base::Vec<base::SmallString> pgf;
};

// Views into text that lives as long as the process.
using NameList = base::Vec<std::string_view>;
using ViewList = base::Vec<std::string_view>;

const ArgEnumTable& arg_enums();
const ColorTable& color_table();
const TikzLibraries& tikz_libraries();
const ViewList& color_names();
const ViewList& color_models();
const ViewList& tikz_library_names();
const ViewList& pgf_library_names();
const NameList& class_names();
const NameList& package_names();

// The allowed values of argument `index` of `command`, or none when the
// command or that argument has no closed set of values.
const base::Vec<base::SmallString>* arg_enum_values(std::string_view command,
                                                    std::uint32_t index);

// The lines of a stored name list, one at a time: line terminators (a line
// feed, with a carriage return before it) removed; empty lines, `#` comment
// lines and the `---` separator skipped; nothing else changed.
struct NameLines {
  std::string_view rest;
};
std::optional<std::string_view> next_name_line(NameLines& lines) noexcept;
NameList parse_name_list(std::string_view text);

// The readers of the three JSON files (never fatal), and the loaders behind
// the globals, open to tests so that the fatal paths run on damaged copies.
ReadResult<ArgEnumTable> parse_arg_enums(std::string_view text);
ReadResult<ColorTable> parse_color_table(std::string_view text);
ReadResult<TikzLibraries> parse_tikz_libraries(std::string_view text);
ArgEnumTable load_arg_enums(std::string_view text);
ColorTable load_color_table(std::string_view text);
TikzLibraries load_tikz_libraries(std::string_view text);

}  // namespace quorlix::signature
