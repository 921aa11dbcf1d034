/*
 * Reads signature databases from JSON, plain or deflated, and turns them into lookup tables.
 * SignatureFileReader walks the document once and fills a RawDb that mirrors the file; build_db
 * then converts the arguments, derives the flags that depend on others and indexes the records by
 * name. Parse functions return the first error with its position, while the load functions behind
 * the two global tables end in a fatal report. For the deflated table the text is first inflated
 * and checked as UTF-8. Inside the reader, false means that an error is already recorded in the
 * shared json::Reader.
 */
#include "signature/signature_file.h"

#include <zlib.h>

#include <array>
#include <charconv>
#include <climits>

#include "base/fatal.h"
#include "base/text.h"
#include "signature/build_once.h"
#include "signature/embedded_data.h"
#include "signature/json_read.h"

namespace quorlix::signature {
namespace {

namespace od = simdjson::ondemand;

// The position of a name in this and the next two tables is the case number in the reader's
// switches, and the order is also the one shown in "expected one of" messages. Reordering a table
// means changing its switch.
constexpr std::array<std::string_view, 3> kDbFields = {"_comment", "commands", "environments"};
constexpr std::array<std::string_view, 6> kCommandFields = {
    "args", "sectioning", "verbatim", "verbatimDelimited", "rule", "inline"};
constexpr std::array<std::string_view, 10> kEnvironmentFields = {
    "args", "verbatimBody", "verbatimArg", "math", "code",
    "align", "noIndent", "list", "block", "outline"};
// Position 0 is read as ArgKind::Req and the other as ArgKind::Opt.
constexpr std::array<std::string_view, 2> kArgKinds = {"req", "opt"};
// Must follow the numbering of ArgContent, because the position is cast to it: "tokenList" is at
// 2, as is ArgContent::TokenList.
constexpr std::array<std::string_view, 3> kArgContents = {"opaque", "prose", "tokenList"};
constexpr std::array<std::string_view, 2> kOutlines = {"float", "theorem"};

// Reported for any list element that fits neither the bare nor the full form, whatever the actual
// mismatch was.
constexpr std::string_view kUntaggedMismatch =
    "data did not match any variant of untagged enum RawArg";

// Exact, case-sensitive match; -1 when the name is not in the table.
template <std::size_t N>
int index_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Borrows the reader and the document, so it may live only inside the read_document callback that
// supplies them. Most methods consume the value they are given, and an on-demand value can be read
// only once, in document order.
class SignatureFileReader {
 public:
  SignatureFileReader(json::Reader& reader, od::document& document)
      : r_(reader), doc_(document) {}

  // No field is required: `{}` gives an empty database. Unknown and repeated fields are errors.
  bool read_db(RawDb& out) {
    od::json_type type;
    if (auto e = doc_.type().get(type); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    if (type != od::json_type::object) return r_.fail_invalid_type(doc_, "struct RawDb");
    od::object object;
    if (auto e = doc_.get_object().get(object); e != simdjson::SUCCESS) {
      return r_.fail_syntax(e, doc_);
    }
    std::array<bool, kDbFields.size()> seen{};
    bool ok = for_each_field(object, [&](std::string_view key, const char* key_text,
                                         od::value& value) {
      int field = index_of(key, kDbFields);
      if (!check_field(field, key, key_text, kDbFields, seen)) return false;
      switch (field) {
        case 0:  // read over, whatever it holds
          return r_.skip_any(value, doc_);
        case 1:
          return read_entries(value, out.commands,
                              [&](od::value& v, RawCommand& c) { return read_command(v, c); });
        // Only 2 can arrive here, since check_field has already turned away -1.
        default:
          return read_entries(value, out.environments, [&](od::value& v, RawEnvironment& env) {
            return read_environment(v, env);
          });
      }
    });
    return ok;
  }

  // The full form of an argument on its own, reporting its own errors.
  bool read_full_alone(RawArg& out) {
    // The type is tested before get_value, because simdjson refuses to hand out a scalar document
    // as a value, and its own error would hide the invalid-type message.
    od::json_type type;
    if (auto e = doc_.type().get(type); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    if (type != od::json_type::object) {
      return r_.fail_invalid_type(doc_, "struct variant RawArg::Full");
    }
    od::value value;
    if (auto e = doc_.get_value().get(value); e != simdjson::SUCCESS) {
      return r_.fail_syntax(e, doc_);
    }
    Mismatch mismatch;
    bool matched = false;
    // False here means a recorded syntax error. A form that does not fit comes back as true with
    // `matched` unset, and only the line below makes it an error of the reader.
    if (!read_full(value, out, true, matched, mismatch)) return false;
    if (!matched) return r_.fail_at(mismatch.at, mismatch.message);
    return true;
  }

 private:
  // A form that does not fit an argument: what the form's own reader would
  // report, and where.
  struct Mismatch {
    base::String message;
    // A byte offset into the reader's text, turned into line and column only if the mismatch is
    // reported.
    std::size_t at = 0;
  };

  template <std::size_t N>
  bool check_field(int field, std::string_view key, const char* key_text,
                   const std::array<std::string_view, N>& names, std::array<bool, N>& seen) {
    // This test must stay ahead of the lookup in `seen`, where -1 would index far outside the
    // array. An unknown `foo` in a database gives "unknown field `foo`, expected one of
    // `_comment`, `commands`, `environments`".
    if (field < 0) {
      return r_.fail_at_parts(r_.after_key(key_text),
                              {"unknown field `", key, "`, expected ", json::one_of(names)});
    }
    if (seen[static_cast<std::size_t>(field)]) {
      return r_.fail_at_parts(r_.after_key(key_text), {"duplicate field `", key, "`"});
    }
    seen[static_cast<std::size_t>(field)] = true;
    return true;
  }

  template <class OnField>
  bool for_each_field(od::object& object, OnField&& on_field) {
    return r_.for_each_field(object, doc_, std::forward<OnField>(on_field));
  }

  bool open_object(od::value& value, std::string_view expected, od::object& object) {
    return r_.open_object(value, expected, doc_, object);
  }

  // A map of names to records (`commands`, `environments`).
  template <class Raw, class ReadOne>
  bool read_entries(od::value& value, base::Vec<std::pair<base::SmallString, Raw>>& out,
                    ReadOne&& read_one) {
    od::object object;
    if (!open_object(value, "a map", object)) return false;
    std::size_t count = 0;
    // Must come before the iteration: count_fields scans the object and rewinds it, which simdjson
    // allows only while no field has been read.
    if (auto e = object.count_fields().get(count); e != simdjson::SUCCESS) {
      return r_.fail_syntax(e, doc_);
    }
    out.reserve(out.size() + count);
    // Entries keep file order and repeated names are kept as well; build_db settles those in
    // favour of the last.
    return for_each_field(object, [&](std::string_view key, const char*, od::value& v) {
      // A new record for each entry, so that a field left out keeps its default and nothing
      // carries over from the entry before.
      Raw raw;
      if (!read_one(v, raw)) return false;
      out.emplace_back(base::SmallString(key), std::move(raw));
      return true;
    });
  }

  bool read_command(od::value& value, RawCommand& out) {
    od::object object;
    if (!open_object(value, "struct RawCommand", object)) return false;
    std::array<bool, kCommandFields.size()> seen{};
    return for_each_field(object, [&](std::string_view key, const char* key_text, od::value& v) {
      int field = index_of(key, kCommandFields);
      if (!check_field(field, key, key_text, kCommandFields, seen)) return false;
      // Cases follow kCommandFields; the default is `inline`.
      switch (field) {
        case 0:
          return read_args(v, out.args);
        case 1:
          return read_sectioning(v, out.sectioning);
        case 2:
          return read_bool(v, out.verbatim);
        case 3:
          return read_bool(v, out.verbatim_delimited);
        case 4:
          return read_bool(v, out.rule);
        default:
          return read_bool(v, out.inline_);
      }
    });
  }

  bool read_environment(od::value& value, RawEnvironment& out) {
    od::object object;
    if (!open_object(value, "struct RawEnvironment", object)) return false;
    std::array<bool, kEnvironmentFields.size()> seen{};
    return for_each_field(object, [&](std::string_view key, const char* key_text, od::value& v) {
      int field = index_of(key, kEnvironmentFields);
      if (!check_field(field, key, key_text, kEnvironmentFields, seen)) return false;
      // Cases follow kEnvironmentFields; the default is `outline`.
      switch (field) {
        case 0:
          return read_args(v, out.args);
        case 1:
          return read_bool(v, out.verbatim_body);
        case 2:
          return read_bool(v, out.verbatim_arg);
        case 3:
          return read_bool(v, out.math);
        case 4:
          return read_bool(v, out.code);
        case 5:
          return read_bool(v, out.align);
        case 6:
          return read_bool(v, out.no_indent);
        case 7:
          return read_bool(v, out.list);
        case 8:
          return read_bool(v, out.block);
        default:
          return read_outline(v, out.outline);
      }
    });
  }

  // A null is not accepted for a flag; to leave it at its default the file must omit the field.
  // The type is tested first so that the invalid-type error can still describe the unread value.
  bool read_bool(od::value& value, bool& out) {
    od::json_type type;
    if (auto e = value.type().get(type); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    if (type != od::json_type::boolean) return r_.fail_invalid_type(value, "a boolean", doc_);
    if (auto e = value.get_bool().get(out); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    return true;
  }

  // The answer is in `out`; the return value only tells whether reading went well. A value that is
  // not null is left unread for the caller.
  bool is_null(od::value& value, bool& out) {
    od::json_type type;
    if (auto e = value.type().get(type); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    out = false;
    if (type != od::json_type::null) return true;
    if (auto e = value.is_null().get(out); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    // simdjson tells the type from the first character alone, so a word such as `nope` gets this
    // far and has to be refused here.
    if (!out) {
      return r_.fail_on_byte(r_.offset_of(value.raw_json_token().data()), "expected ident");
    }
    return true;
  }

  // Reads a whole number from 0 to 255, or null for no value.
  bool read_sectioning(od::value& value, std::optional<std::uint8_t>& out) {
    bool null = false;
    if (!is_null(value, null)) return false;
    out.reset();
    if (null) return true;
    od::json_type type;
    if (auto e = value.type().get(type); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    if (type != od::json_type::number) return r_.fail_invalid_type(value, "u8", doc_);
    std::string_view token = value.raw_json_token();
    std::size_t start = r_.offset_of(token.data());
    std::size_t end = r_.value_end(start);
    // The raw token may run on over white space up to the next token, so it is cut at the number's
    // real end: "3 " becomes "3". The messages quote this text.
    token = r_.text().substr(start, end - start);
    double d = 0;
    if (auto e = value.get_double().get(d); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    base::String described = json::describe_number(token, d);
    // The check leans on the wording of describe_number; changing that prefix would let fractions
    // through to the cast below. `2.5` is reported as "invalid type: floating point `2.5`,
    // expected u8".
    if (described.starts_with("floating point")) {
      return r_.fail_at_parts(end, {"invalid type: ", described, ", expected u8"});
    }
    // `-1` and `256` are whole numbers out of range, hence "invalid value" and not "invalid type".
    // What passes is whole and between 0 and 255, so the cast loses nothing.
    if (token[0] == '-' || d > 255) {
      return r_.fail_at_parts(end, {"invalid value: ", described, ", expected u8"});
    }
    out = static_cast<std::uint8_t>(d);
    return true;
  }

  // An enumeration value by name; `expected_type` names it when the value is
  // not a string.
  template <std::size_t N>
  bool read_variant(od::value& value, const std::array<std::string_view, N>& names,
                    std::string_view expected_type, int& out) {
    std::string_view name;
    if (!r_.read_string(value, expected_type, doc_, name)) return false;
    out = index_of(name, names);
    if (out < 0) {
      // The error stands just after the closing quote of the value, where a reader would be once
      // it had the whole name.
      std::size_t end = r_.value_end(r_.offset_of(value.raw_json_token().data()));
      return r_.fail_at_parts(end, {"unknown variant `", name, "`, expected ", json::one_of(names)});
    }
    return true;
  }

  bool read_outline(od::value& value, std::optional<Outline>& out) {
    bool null = false;
    if (!is_null(value, null)) return false;
    out.reset();
    if (null) return true;
    int variant = 0;
    if (!read_variant(value, kOutlines, "enum Outline", variant)) return false;
    // Relies on "float" being first in kOutlines.
    out = variant == 0 ? Outline::Float : Outline::Theorem;
    return true;
  }

  bool read_args(od::value& value, base::Vec<RawArg>& out) {
    od::json_type type;
    if (auto e = value.type().get(type); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    if (type != od::json_type::array) return r_.fail_invalid_type(value, "a sequence", doc_);
    od::array array;
    if (auto e = value.get_array().get(array); e != simdjson::SUCCESS) {
      return r_.fail_syntax(e, doc_);
    }
    // An empty array is fine and gives no arguments; one bad element fails the whole list.
    out.clear();
    for (auto element : array) {
      od::value item;
      if (auto e = element.get(item); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
      RawArg arg;
      if (!read_arg(item, arg)) return false;
      out.push_back(arg);
    }
    return true;
  }

  // The untagged argument: the bare form, else the full form. Like a reader
  // that buffers the element before trying the forms, the whole element is
  // read (and its syntax checked) before a mismatch is reported, and the
  // report stands where the list's reader stands after the element.
  bool read_arg(od::value& value, RawArg& out) {
    // Noted before the element is consumed; the error position below is worked out from it.
    std::size_t start = r_.offset_of(value.raw_json_token().data());
    od::json_type type;
    if (auto e = value.type().get(type); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    bool matched = false;
    if (type == od::json_type::string) {
      std::string_view name;
      if (auto e = value.get_string().get(name); e != simdjson::SUCCESS) {
        return r_.fail_syntax(e, doc_);
      }
      // A string other than "req" or "opt" leaves `matched` false and falls through to the shared
      // error, as do numbers, booleans, nulls and arrays.
      int kind = index_of(name, kArgKinds);
      if (kind >= 0) {
        out = RawArg{RawArg::Form::Bare, kind == 0 ? ArgKind::Req : ArgKind::Opt,
                     ArgContent::Opaque};
        matched = true;
      }
    } else if (type == od::json_type::object) {
      // Why the full form did not fit is dropped, since the report is the same for every mismatch.
      // Passing false makes read_full go through the rest of the object, so a syntax error further
      // on wins over the mismatch.
      Mismatch ignored;
      if (!read_full(value, out, false, matched, ignored)) return false;
    } else if (!r_.skip_any(value, doc_)) {
      return false;
    }
    if (matched) return true;
    // In `["bad" , "req"]` the element ends at offset 6, the comma is at 7 and the error stands at
    // 9, on the next element. In `["bad" ]` the bracket is at 7 and the error stands at 8, just
    // past it.
    std::size_t at = r_.skip_white_space(r_.value_end(start));
    if (at < r_.text().size() && r_.text()[at] == ']') {
      ++at;
    } else if (at < r_.text().size() && r_.text()[at] == ',') {
      at = r_.skip_white_space(at + 1);
    }
    return r_.fail_at(at, kUntaggedMismatch);
  }

  // The full form of an argument. A mismatch (the form does not fit) leaves
  // `matched` false with its error in `mismatch`;
  // with `stop_at_mismatch` false the rest of the object is still read.
  // Returns false only on a syntax error, which the reader records.
  bool read_full(od::value& value, RawArg& out, bool stop_at_mismatch, bool& matched,
                 Mismatch& mismatch) {
    std::size_t start = r_.offset_of(value.raw_json_token().data());
    od::object object;
    if (auto e = value.get_object().get(object); e != simdjson::SUCCESS) {
      return r_.fail_syntax(e, doc_);
    }
    bool failed = false;
    // Runs at most once per object, because later fields are skipped after a failure, so the first
    // mismatch is the one kept. The pieces are copied at once, as some are views of temporaries
    // that end with the call.
    auto miss = [&](std::size_t at, std::initializer_list<std::string_view> pieces) {
      failed = true;
      mismatch.message.clear();
      for (std::string_view piece : pieces) mismatch.message += piece;
      mismatch.at = at;
    };
    bool seen_kind = false;
    bool seen_content = false;
    ArgKind kind = ArgKind::Req;
    ArgContent content = ArgContent::Opaque;
    bool stopped = false;
    bool ok = for_each_field(object, [&](std::string_view key, const char* key_text,
                                         od::value& v) {
      // Returns true because false would claim a recorded error. The value is left unread and
      // simdjson steps over it to reach the next field.
      if (stopped) return true;
      // Unlike in commands and environments, unknown keys are allowed here; their values must
      // still be valid JSON.
      if (failed || (key != "kind" && key != "content")) return r_.skip_any(v, doc_);
      bool& seen = key == "kind" ? seen_kind : seen_content;
      if (seen) {
        miss(r_.after_key(key_text), {"duplicate field `", key, "`"});
        stopped = stop_at_mismatch;
        // When reading goes on, the repeated value has to be read too, so that its syntax is
        // checked.
        return stopped || r_.skip_any(v, doc_);
      }
      seen = true;
      if (!variant_in_full(v, key == "kind", kind, content, miss)) return false;
      stopped = failed && stop_at_mismatch;
      return true;
    });
    if (!ok) return false;
    // Only `kind` is required; without `content` the argument stays Opaque. {"content":"prose"}
    // fails here, with the position just after its closing brace, unless an earlier mismatch is
    // already noted.
    if (!failed && !seen_kind) miss(r_.value_end(start), {"missing field `kind`"});
    matched = !failed;
    // `out` is written only on a match, so a failed attempt leaves the caller's argument as it
    // was.
    if (matched) out = RawArg{RawArg::Form::Full, kind, content};
    return true;
  }

  template <class Miss>
  bool variant_in_full(od::value& v, bool is_kind, ArgKind& kind, ArgContent& content,
                       Miss&& miss) {
    // Reads the value of `kind` or `content` and sets the one that `is_kind` selects. A wrong type
    // or name goes to `miss` and still returns true; false is kept for syntax errors.
    od::json_type type;
    if (auto e = v.type().get(type); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    std::size_t start = r_.offset_of(v.raw_json_token().data());
    std::string_view expected = is_kind ? "enum ArgKind" : "enum ArgContent";
    if (type != od::json_type::string) {
      base::String unexpected;
      std::size_t at = 0;
      if (!r_.describe_value(v, doc_, unexpected, at)) return false;
      // describe_value has consumed a scalar but not an array or object, so those are read to
      // their end here. The description has to come first, while the value is still unread.
      if ((type == od::json_type::array || type == od::json_type::object) &&
          !r_.skip_any(v, doc_)) {
        return false;
      }
      miss(at, {"invalid type: ", unexpected, ", expected ", expected});
      return true;
    }
    std::string_view name;
    if (auto e = v.get_string().get(name); e != simdjson::SUCCESS) return r_.fail_syntax(e, doc_);
    std::size_t end = r_.value_end(start);
    if (is_kind) {
      int i = index_of(name, kArgKinds);
      if (i < 0) {
        miss(end, {"unknown variant `", name, "`, expected ", json::one_of(kArgKinds)});
      } else {
        kind = i == 0 ? ArgKind::Req : ArgKind::Opt;
      }
    } else {
      int i = index_of(name, kArgContents);
      if (i < 0) {
        miss(end, {"unknown variant `", name, "`, expected ", json::one_of(kArgContents)});
      } else {
        // The position becomes the enum value, which holds only while kArgContents follows the
        // order of ArgContent.
        content = static_cast<ArgContent>(i);
      }
    }
    return true;
  }

  json::Reader& r_;
  od::document& doc_;
};

ReadResult<RawDb> read_raw_db_text(std::string_view text) {
  return json::read_document<RawDb>(text, [](json::Reader& r, od::document& doc, RawDb& out) {
    return SignatureFileReader(r, doc).read_db(out);
  });
}

// Takes the raw records by value so that names and argument lists can be moved into the tables.
SignatureDb build_db(RawDb raw) {
  SignatureDb db;
  db.commands.reserve(raw.commands.size());
  db.environments.reserve(raw.environments.size());
  for (auto& [name, command] : raw.commands) {
    CommandSignature signature;
    signature.args = convert_raw_args(std::move(command.args));
    signature.sectioning = command.sectioning;
    signature.verbatim = command.verbatim;
    signature.verbatim_delimited = command.verbatim_delimited;
    signature.rule = command.rule;
    signature.inline_ = command.inline_;
    // For a name that occurs twice the last record replaces the earlier one as a whole; their
    // fields are not merged.
    db.commands.insert_or_assign(std::move(name), std::move(signature));
  }
  for (auto& [name, environment] : raw.environments) {
    EnvironmentSignature signature;
    signature.args = convert_raw_args(std::move(environment.args));
    signature.verbatim_body = environment.verbatim_body;
    signature.verbatim_arg = environment.verbatim_arg;
    signature.math = environment.math;
    signature.code = environment.code;
    signature.align = environment.align;
    signature.no_indent = environment.no_indent;
    signature.list = environment.list;
    signature.outline = environment.outline;
    // Not a field in the file: a body counts as prose unless it is verbatim, math or code. An
    // environment with no flags has it set; `verbatimArg` alone does not clear it.
    signature.prose_body = !environment.verbatim_body && !environment.math && !environment.code;
    // Math, list and no-indent environments are blocks even when the file does not say so:
    // {"list":true} gives both `list` and `block`. `code` and `verbatimBody` do not imply it.
    signature.block =
        environment.block || environment.math || environment.list || environment.no_indent;
    db.environments.insert_or_assign(std::move(name), std::move(signature));
  }
  return db;
}

ReadResult<SignatureDb> parse_text(std::string_view text) {
  ReadResult<RawDb> raw = read_raw_db_text(text);
  ReadResult<SignatureDb> result;
  if (!raw.ok()) {
    result.error = std::move(raw.error);
    return result;
  }
  result.value.emplace(build_db(std::move(*raw.value)));
  return result;
}

}  // namespace

ReadResult<RawDb> read_raw_db(std::string_view text) { return read_raw_db_text(text); }

ReadResult<RawArg> read_raw_arg_full(std::string_view text) {
  return json::read_document<RawArg>(text, [](json::Reader& r, od::document& doc, RawArg& out) {
    return SignatureFileReader(r, doc).read_full_alone(out);
  });
}

base::Vec<ArgSpec> convert_raw_args(base::Vec<RawArg> args) {
  base::Vec<ArgSpec> out;
  out.reserve(args.size());
  for (const RawArg& arg : args) {
    // Required and bracketed are always opposites: "req" gives {true, false} and "opt" gives
    // {false, true}. The bare form has no content of its own, so it is Opaque.
    bool required = arg.kind == ArgKind::Req;
    out.push_back(ArgSpec{required, !required,
                          arg.form == RawArg::Form::Full ? arg.content : ArgContent::Opaque});
  }
  return out;
}

ReadResult<SignatureDb> parse_signature_db(std::string_view text) { return parse_text(text); }

// `fatal_message` leads the report and should name the data, since the error itself gives only
// what went wrong and the line and column.
SignatureDb load_signature_table(std::string_view text, std::string_view fatal_message) {
  ReadResult<SignatureDb> result = parse_signature_db(text);
  if (!result.ok()) QUORLIX_FATAL_PARTS(fatal_message, ": ", describe_read_error(result.error));
  return std::move(*result.value);
}

Inflated inflate_raw(std::span<const unsigned char> deflated) {
  Inflated out;
  z_stream stream{};
  // A negative window size tells zlib to expect a raw deflate stream, without header or checksum,
  // using a window of up to 32 KiB. Damage that still decodes is therefore not noticed here.
  int rc = inflateInit2(&stream, -15);
  if (rc != Z_OK) {
    out.error = stream.msg != nullptr ? stream.msg : zError(rc);
    return out;
  }
  // zlib counts input in a uInt; a larger size would be cut silently by the cast below.
  QUORLIX_CHECK(deflated.size() <= UINT_MAX, "deflate stream too large");
  // zlib's field is not const unless it is built so, but inflate does not write to its input.
  stream.next_in = const_cast<Bytef*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  base::String buffer;
  // A first guess at the size: 1000 bytes in give 12096 bytes of room. The constant keeps it above
  // zero for empty input, so that doubling always grows it.
  buffer.resize(deflated.size() * 8 + 4096);
  std::size_t size = 0;
  for (;;) {
    if (size == buffer.size()) buffer.resize(buffer.size() * 2);
    std::size_t room = buffer.size() - size;
    // The output count is a uInt as well, so a huge buffer is filled over several rounds.
    if (room > UINT_MAX) room = UINT_MAX;
    // Set anew in every round, because a resize may have moved the buffer.
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data() + size);
    stream.avail_out = static_cast<uInt>(room);
    rc = inflate(&stream, Z_NO_FLUSH);
    // What was offered less what is left is what was written: room 4096 with 96 left adds 4000.
    size += room - stream.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // No progress for want of output room is not an error; the next round enlarges the buffer.
    // With room left, the same code means that the input ran out before the stream ended, which
    // the next test reports.
    if (rc == Z_BUF_ERROR && stream.avail_out == 0) continue;
    if (rc == Z_BUF_ERROR) {
      out.error = "the deflate stream ends before its last block";
    } else {
      // zlib does not set a message for every error, so the general text for the code stands in.
      out.error = stream.msg != nullptr ? stream.msg : zError(rc);
    }
    inflateEnd(&stream);
    return out;
  }
  inflateEnd(&stream);
  // Cuts off the unused tail, which would otherwise reach the JSON reader as zero bytes.
  buffer.resize(size);
  out.text = std::move(buffer);
  return out;
}

SignatureDb load_deflated_signature_table(std::span<const unsigned char> deflated) {
  // Declared outside the block because it outlives the inflated text; it must therefore own its
  // strings and hold no views into that text.
  ReadResult<SignatureDb> result;
  {
    // The inflated text lives only while the table is built.
    Inflated inflated = inflate_raw(deflated);
    if (!inflated.error.empty()) {
      QUORLIX_FATAL_PARTS("bundled cwl_signatures.deflate must inflate", ": ", inflated.error);
    }
    // Checked ahead of the JSON so that bad bytes are reported by offset and not as a syntax
    // error.
    std::size_t bad = base::find_invalid_utf8(inflated.text);
    if (bad != std::string_view::npos) {
      base::String where = "invalid UTF-8 sequence at byte ";
      // Room enough for the 20 digits of the largest 64-bit offset, so the conversion cannot fail
      // and its error code can be ignored.
      char digits[24];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, bad);
      (void)ec;
      where.append(digits, end);
      QUORLIX_FATAL_PARTS("data/cwl_signatures.json must be UTF-8", ": ", where);
    }
    result = parse_text(inflated.text);
  }
  if (!result.ok()) {
    QUORLIX_FATAL_PARTS("bundled data/cwl_signatures.json must be valid", ": ",
                        describe_read_error(result.error));
  }
  return std::move(*result.value);
}

const SignatureDb& builtin_signatures() {
  return build_once<SignatureDb>([] {
    return load_signature_table(embedded::signatures_json(),
                                "bundled data/signatures.json must be valid");
  });
}

const SignatureDb& cwl_signatures() {
  return build_once<SignatureDb>(
      [] { return load_deflated_signature_table(embedded::cwl_signatures_deflate()); });
}

}  // namespace quorlix::signature
