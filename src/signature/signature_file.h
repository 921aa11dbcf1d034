// Signature files: the JSON form in which the built-in signature tables are
// stored, read into raw records and converted into a `SignatureDb`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/alloc.h"
#include "base/small_string.h"
#include "signature/read_result.h"
#include "signature/signature.h"

namespace quorlix::signature {

enum class ArgKind : std::uint8_t { Req, Opt };

// One argument as written: the bare string "req"/"opt", or an object with
// `kind` and an optional `content`.
struct RawArg {
  enum class Form : std::uint8_t { Bare, Full };
  Form form = Form::Bare;
  ArgKind kind = ArgKind::Req;
  ArgContent content = ArgContent::Opaque;  // always Opaque for Bare
};

struct RawCommand {
  base::Vec<RawArg> args;
  std::optional<std::uint8_t> sectioning;
  bool verbatim = false;
  bool verbatim_delimited = false;
  bool rule = false;
  bool inline_ = false;
};

struct RawEnvironment {
  base::Vec<RawArg> args;
  bool verbatim_body = false;
  bool verbatim_arg = false;
  bool math = false;
  bool code = false;
  bool align = false;
  bool no_indent = false;
  bool list = false;
  bool block = false;
  std::optional<Outline> outline;
};

// The entries in file order; a name given twice is replaced by its later
// entry when the database is built.
struct RawDb {
  base::Vec<std::pair<base::SmallString, RawCommand>> commands;
  base::Vec<std::pair<base::SmallString, RawEnvironment>> environments;
};

ReadResult<RawDb> read_raw_db(std::string_view text);

// Reads one argument object as the full form alone, without falling back on
// the bare form: the errors that the untagged `RawArg` hides come from here.
ReadResult<RawArg> read_raw_arg_full(std::string_view text);

base::Vec<ArgSpec> convert_raw_args(base::Vec<RawArg> args);

// The database of a signature file, or the reader's first error. Never fatal.
ReadResult<SignatureDb> parse_signature_db(std::string_view text);

// The loaders behind the built-in tables, open to tests so that the fatal
// paths can be run on damaged copies: a table from signature-file text, whose
// reader error is fatal with `fatal_message`; and the generated table from its
// raw DEFLATE stream, with that table's fatal messages.
SignatureDb load_signature_table(std::string_view text, std::string_view fatal_message);
SignatureDb load_deflated_signature_table(std::span<const unsigned char> deflated);

// Raw DEFLATE (no zlib or gzip header) inflated in full, or the
// decompressor's error.
struct Inflated {
  base::String text;
  base::String error;  // non-empty when inflating failed
};
Inflated inflate_raw(std::span<const unsigned char> deflated);

}  // namespace quorlix::signature
