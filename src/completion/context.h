// What is being typed at a cursor: a command name, an environment name, a
// key, a path, a package, class, colour, colour model or library name, an
// allowed argument value, or nothing that completes. Read from the syntax
// tree alone, so that the candidate lists never look at the text again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/small_string.h"
#include "base/syntax_tree.h"

namespace quorlix::completion {

// What a file path argument names.
enum class FileRefKind : std::uint8_t {
  Graphics = 0,
  TexSource = 1,
  Bibliography = 2,
  Package = 3,
  Class = 4,
};

enum class LibraryFamily : std::uint8_t { Tikz = 0, Pgf = 1 };

// The situations, numbered in a fixed order.
enum class ContextKind : std::uint8_t {
  Command = 0,
  Environment = 1,
  Label = 2,
  CitationKey = 3,
  GlossaryKey = 4,
  FilePath = 5,
  PackageName = 6,
  ColorName = 7,
  ColorModel = 8,
  TikzLibrary = 9,
  ArgumentValue = 10,
  NoContext = 11,
};

// One situation and its payload. Fields that the kind does not carry keep
// their defaults: `is_end` belongs to `Environment`, `file_kind` to
// `FilePath` and `PackageName`, `family` to `TikzLibrary`, `values` to
// `ArgumentValue`; every kind but `NoContext` has a prefix.
struct CompletionContext {
  ContextKind kind = ContextKind::NoContext;
  base::String prefix;  // UTF-8, possibly empty
  bool is_end = false;  // the environment name belongs to `\end`
  FileRefKind file_kind = FileRefKind::Graphics;
  LibraryFamily family = LibraryFamily::Tikz;
  base::Vec<base::SmallString> values;  // a copy of the allowed values, in table order

  friend bool operator==(const CompletionContext&, const CompletionContext&) = default;
};

// Classifies the cursor at byte `offset` of the text under `root` (at most
// the text's length; larger values are clamped to 32 bits first and are an
// internal fault past the end).
CompletionContext completion_context(base::SyntaxNode root, std::size_t offset);

// The text of a group's own tokens before `offset`, braces left out: child
// nodes add nothing, a token cut by the offset adds its part before it (all
// of it when the offset falls inside a character).
base::String group_text_before(base::SyntaxNode group, std::uint32_t offset);

// The three forms of a prefix, from the raw text before the cursor.
std::string_view raw_prefix(std::string_view raw) noexcept;      // as typed
std::string_view trimmed_prefix(std::string_view raw) noexcept;  // leading white space dropped
// After the last comma, leading white space dropped.
std::string_view list_prefix(std::string_view raw) noexcept;

// True for the colour model argument: `\definecolor` or `\providecolor`,
// argument 1.
bool is_color_model_argument(std::string_view command, std::uint32_t index) noexcept;

// The library family of `\usetikzlibrary` and `\usepgflibrary`.
std::optional<LibraryFamily> tikz_library_command(std::string_view command) noexcept;

}  // namespace quorlix::completion
