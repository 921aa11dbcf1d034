// Reading signature files: the JSON records, their conversion, and the
// reader's errors with their positions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "signature/embedded_data.h"
#include "signature/signature_file.h"

namespace quorlix::signature {
namespace {

// Feeds JSON text to parse_signature_db and checks either the resulting database or the exact
// message, line and column of the error. Good input goes through parse_ok and is inspected with
// the lookups; bad input goes through expect_db_error, with the expected position computed from
// the text by after and before. Argument conversion and the full argument form are also called
// directly, since the database reader replaces an argument's own error with a general one. The
// last tests cover malformed, deeply nested and randomly damaged text, where the rule is that the
// reader returns an error instead of failing itself.
constexpr ArgSpec kReq{true, false, ArgContent::Opaque};
constexpr ArgSpec kOpt{false, true, ArgContent::Opaque};

// A failed parse is recorded but does not stop the test: the caller gets an empty database, so a
// name it looks up is then missing. The value is moved out of the result, which is not used again.
SignatureDb parse_ok(std::string_view text) {
  ReadResult<SignatureDb> result = parse_signature_db(text);
  EXPECT_TRUE(result.ok()) << text << "\n" << describe_read_error(result.error);
  return result.ok() ? std::move(*result.value) : SignatureDb{};
}

// Where an error is expected, given by the text around it: the position just
// after the first `needle` (after the bytes of `skip` more occurrences).
struct Where {
  std::uint32_t line;
  // The number of bytes of the line that lie before the position, so 0 means that nothing on the
  // line has been read.
  std::uint32_t column;
};

Where after(std::string_view text, std::string_view needle, int skip = 0) {
  std::size_t at = text.find(needle);
  while (skip-- > 0) at = text.find(needle, at + 1);
  EXPECT_NE(at, std::string_view::npos) << needle;
  std::size_t end = at + needle.size();
  // Searches back from the needle's last byte, not from the byte after it. A newline directly
  // behind the needle belongs to the end of this line and must not be taken for its start. The
  // test for 0 keeps the subtraction from wrapping around.
  std::size_t line_start = text.rfind('\n', end == 0 ? 0 : end - 1);
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  std::uint32_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) line += text[i] == '\n';
  return {line, static_cast<std::uint32_t>(end - line_start)};
}

// The position just before `needle`: where the reader stands when it sees
// an opening bracket of the wrong type without reading it.
Where before(std::string_view text, std::string_view needle) {
  Where w = after(text, needle);
  // Only the column is moved back, so the needle has to lie within one line. For "[" in "  [ ]",
  // after gives column 3 and this gives 2.
  w.column -= static_cast<std::uint32_t>(needle.size());
  return w;
}

struct ErrorCase {
  std::string text;
  std::string message;
  Where where;
};

// Uses non-fatal checks so that one run shows a wrong message and a wrong position together.
void expect_error(const ErrorCase& c, const ReadError& error) {
  EXPECT_EQ(std::string_view(error.message), c.message) << c.text;
  EXPECT_EQ(error.line, c.where.line) << c.text << "\n" << error.message;
  EXPECT_EQ(error.column, c.where.column) << c.text << "\n" << error.message;
}

void expect_db_error(const ErrorCase& c) {
  ReadResult<SignatureDb> result = parse_signature_db(c.text);
  // Leaves just this helper when the text unexpectedly parses, so no error is read from a
  // successful result and the calling loop goes on to its next case.
  ASSERT_FALSE(result.ok()) << c.text;
  expect_error(c, result.error);
}

TEST(RawArg, BareAndFullFormsConvert) {
  SignatureDb db = parse_ok(R"({"commands": {"x": {"args": [
      "req", "opt",
      {"kind": "opt", "content": "prose"},
      {"kind": "req"},
      {"kind": "req", "content": "tokenList"},
      {"kind": "opt", "content": "opaque", "note": [1, {"deep": null}]}
  ]}}})");
  const CommandSignature* x = command_signature(db, "x");
  ASSERT_NE(x, nullptr);
  // An argument without "content" is Opaque in both forms, and the form itself is not kept: "opt"
  // and the last, full entry both end up as kOpt. That entry also shows that an unknown key such
  // as "note" is skipped in an argument, while commands and environments reject unknown keys.
  const ArgSpec expected[] = {kReq,
                              kOpt,
                              {false, true, ArgContent::Prose},
                              kReq,
                              {true, false, ArgContent::TokenList},
                              kOpt};
  // Fatal, because the loop indexes x->args up to the expected length.
  ASSERT_EQ(x->args.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(x->args[i], expected[i]) << i;
}

TEST(RawArg, ConvertKeepsLengthAndOrder) {
  base::Vec<RawArg> raw = {{RawArg::Form::Full, ArgKind::Opt, ArgContent::TokenList},
                           {RawArg::Form::Bare, ArgKind::Req, ArgContent::Opaque},
                           {RawArg::Form::Full, ArgKind::Req, ArgContent::Prose}};
  base::Vec<ArgSpec> args = convert_raw_args(std::move(raw));
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], (ArgSpec{false, true, ArgContent::TokenList}));
  EXPECT_EQ(args[1], kReq);
  EXPECT_EQ(args[2], (ArgSpec{true, false, ArgContent::Prose}));
  // An empty list is valid input and gives an empty list.
  EXPECT_TRUE(convert_raw_args({}).empty());
}

TEST(RawCommand, FieldsCopyAndNullSectioningIsAbsent) {
  SignatureDb db = parse_ok(R"({"commands": {
      "a": {"sectioning": null},
      "b": {"sectioning": 0, "verbatim": false},
      "c": {"sectioning": 255, "verbatim": true, "verbatimDelimited": true, "rule": true,
            "inline": true, "args": []},
      "d": {}
  }})");
  ASSERT_EQ(db.commands.size(), 4u);
  EXPECT_FALSE(command_signature(db, "a")->sectioning.has_value());
  // Level 0 is a real value and must stay distinct from the absent level of "a"; 0 and 255 are the
  // two ends of the accepted range.
  EXPECT_EQ(command_signature(db, "b")->sectioning, std::optional<std::uint8_t>(0));
  const CommandSignature* c = command_signature(db, "c");
  EXPECT_EQ(c->sectioning, std::optional<std::uint8_t>(255));
  EXPECT_TRUE(c->verbatim && c->verbatim_delimited && c->rule && c->inline_);
  // A record with no fields equals a default-constructed signature, so each field is optional.
  EXPECT_EQ(*command_signature(db, "d"), CommandSignature{});
  // The text names no packages, so parsing fills in signatures but no sources.
  EXPECT_TRUE(db.command_sources.empty());
}

// Neither result is a plain copy. In these cases prose_body is lost through math, verbatimBody or
// code, and block is gained through math, list, noIndent or block itself. So "code" with "block"
// gives false and true, while align and verbatimArg affect neither.
TEST(RawEnvironment, DerivedProseBodyAndBlock) {
  struct Case {
    const char* flags;
    bool prose_body;
    bool block;
  };
  const Case cases[] = {
      {"", true, false},
      {R"("math": true)", false, true},
      {R"("verbatimArg": true)", true, false},
      {R"("verbatimBody": true)", false, false},
      {R"("code": true)", false, false},
      {R"("list": true)", true, true},
      {R"("noIndent": true)", true, true},
      {R"("block": true)", true, true},
      {R"("align": true)", true, false},
      {R"("code": true, "block": true)", false, true},
      {R"("math": false, "block": false)", true, false},
  };
  for (const Case& c : cases) {
    // Puts the flags inside the record's braces; an empty string gives the record {} and so tests
    // the defaults.
    std::string text = std::string(R"({"environments": {"e": {)") + c.flags + "}}}";
    SignatureDb db = parse_ok(text);
    const EnvironmentSignature* e = environment_signature(db, "e");
    ASSERT_NE(e, nullptr) << text;
    EXPECT_EQ(e->prose_body, c.prose_body) << text;
    EXPECT_EQ(e->block, c.block) << text;
  }
}

TEST(RawEnvironment, FieldsCopyAndOutlines) {
  SignatureDb db = parse_ok(R"({"environments": {
      "f": {"outline": "float", "args": ["opt", "req"]},
      "t": {"outline": "theorem", "verbatimBody": true, "verbatimArg": true, "math": true,
            "code": true, "align": true, "noIndent": true, "list": true, "block": true},
      "n": {"outline": null}
  }})");
  EXPECT_EQ(environment_signature(db, "f")->outline, std::optional(Outline::Float));
  EXPECT_EQ(environment_signature(db, "f")->args.size(), 2u);
  const EnvironmentSignature* t = environment_signature(db, "t");
  EXPECT_EQ(t->outline, std::optional(Outline::Theorem));
  EXPECT_TRUE(t->verbatim_body && t->verbatim_arg && t->math && t->code && t->align &&
              t->no_indent && t->list && t->block);
  // Stays false although list, noIndent and block are set as well: one flag that rules out prose
  // is enough.
  EXPECT_FALSE(t->prose_body);
  // A null outline counts as no outline, just as a null sectioning counts as no level.
  EXPECT_FALSE(environment_signature(db, "n")->outline.has_value());
}

TEST(RawDb, OptionalPartsCommentsAndRepeatedNames) {
  // The value of "_comment" may be any JSON value, nested ones included, and leaves nothing behind
  // in the database.
  const char* empty_texts[] = {
      "{}",
      " \t\r\n{}\n\r\t ",
      R"({"_comment": null})",
      R"({"_comment": {"any": ["json", 1.5e3, true, null, {"x": {}}]}})",
      R"({"_comment": "a \"quoted\" \u00e9 text", "commands": {}, "environments": {}})",
  };
  for (const char* text : empty_texts) {
    SignatureDb db = parse_ok(text);
    EXPECT_TRUE(db.commands.empty() && db.environments.empty()) << text;
  }

  // A later entry of the same name replaces the earlier one; names are
  // unescaped and kept exactly, stars and case included.
  SignatureDb db = parse_ok(R"({"commands": {"a": {"rule": true}, "te\u0078tbf": {},
      "a": {"args": ["req"]}, "verb*": {}}, "environments": {"Verbatim": {}, "verbatim": {}}})");
  EXPECT_EQ(db.commands.size(), 3u);
  // The rule flag of the first "a" is gone: the later record replaces the earlier one as a whole,
  // and their fields are not combined.
  EXPECT_EQ(*command_signature(db, "a"), (CommandSignature{{kReq}, {}, false, false, false, false}));
  EXPECT_NE(command_signature(db, "textbf"), nullptr);
  EXPECT_NE(command_signature(db, "verb*"), nullptr);
  EXPECT_EQ(command_signature(db, "verb"), nullptr);
  EXPECT_EQ(db.environments.size(), 2u);
}

// Positions follow a serde-style reader: a fault in a key is reported after
// the key (and white space before its colon), one in a scalar after the
// scalar's last byte, an array or object of the wrong type before its
// bracket, a missing field after the record's closing brace, and trailing text
// at its first byte.
TEST(SignatureFileErrors, UnknownFields) {
  const std::string db = R"({"_comment": "x", "command": {}})";
  const std::string command = R"({"commands": {"verb": {"Verbatim": true}}})";
  const std::string environment = "{\"environments\": {\n  \"x\": {\"prose\" : true}}}";
  expect_db_error({db, "unknown field `command`, expected one of `_comment`, `commands`, `environments`",
                   after(db, "\"command\"")});
  // "Verbatim" differs from a known field only in its first letter, so field names are matched
  // with their case.
  expect_db_error({command,
                   "unknown field `Verbatim`, expected one of `args`, `sectioning`, `verbatim`, "
                   "`verbatimDelimited`, `rule`, `inline`",
                   after(command, "\"Verbatim\"")});
  expect_db_error({environment,
                   "unknown field `prose`, expected one of `args`, `verbatimBody`, `verbatimArg`, "
                   "`math`, `code`, `align`, `noIndent`, `list`, `block`, `outline`",
                   after(environment, "\"prose\" ")});
}

// Repeating a field inside a record is an error, unlike repeating a command or environment name in
// its map, where the later entry wins.
TEST(SignatureFileErrors, DuplicateFields) {
  const std::string comment = R"({"_comment": null, "_comment": 1})";
  const std::string args = R"({"commands": {"a": {"args": [], "rule": true, "args": ["req"]}}})";
  const std::string math = R"({"environments": {"e": {"math": true, "math": true}}})";
  // Both values are null, which reads as absent, so the check must rest on the key having been
  // seen and not on a value having been stored.
  const std::string sectioning = R"({"commands": {"a": {"sectioning": null, "sectioning": null}}})";
  expect_db_error({comment, "duplicate field `_comment`", after(comment, "\"_comment\"", 1)});
  expect_db_error({args, "duplicate field `args`", after(args, "\"args\"", 1)});
  expect_db_error({math, "duplicate field `math`", after(math, "\"math\"", 1)});
  expect_db_error({sectioning, "duplicate field `sectioning`", after(sectioning, "\"sectioning\"", 1)});
}

TEST(SignatureFileErrors, UnknownOutline) {
  // Variant names are matched with their case: "float" would be accepted here.
  const std::string text = R"({"environments": {"figure": {"outline": "Float"}}})";
  expect_db_error({text, "unknown variant `Float`, expected `float` or `theorem`",
                   after(text, "\"Float\"")});
}

TEST(SignatureFileErrors, ArgumentsInNeitherForm) {
  const char* kMessage = "data did not match any variant of untagged enum RawArg";
  // The report stands where the list's reader is after the element: past
  // the closing bracket, or past the comma and the white space after it.
  const std::string middle = R"({"commands": {"a": {"args": ["req", {"content": "prose"}, "opt"]}}})";
  const std::string last = R"({"commands": {"a": {"args": [{"content": "prose"}]}}})";
  const std::string spaced = "{\"commands\": {\"a\": {\"args\": [\"foo\" \n ]}}}";
  // Each text fails for a different reason, such as an unknown kind, a repeated key, a null or a
  // nested list, yet the same general message must come out.
  const std::string errors_hidden[] = {
      R"({"commands": {"a": {"args": [{"kind": "required"}]}}})",
      R"({"commands": {"a": {"args": [{"kind": "req", "content": "text"}]}}})",
      R"({"commands": {"a": {"args": [{"kind": "req", "kind": "opt"}]}}})",
      R"({"commands": {"a": {"args": [{"kind": null}]}}})",
      R"({"commands": {"a": {"args": [{"kind": ["req"]}]}}})",
      R"({"commands": {"a": {"args": [{}]}}})",
      R"({"commands": {"a": {"args": [{"req": null}]}}})",
      R"({"commands": {"a": {"args": ["Req"]}}})",
      R"({"commands": {"a": {"args": [null]}}})",
      R"({"commands": {"a": {"args": [["req"]]}}})",
      R"({"commands": {"a": {"args": [5]}}})",
  };
  expect_db_error({middle, kMessage, before(middle, "\"opt\"")});
  expect_db_error({last, kMessage, after(last, "}]")});
  expect_db_error({spaced, kMessage, after(spaced, "]")});
  // The position is worked out from the end of the text because some elements contain brackets of
  // their own. For the element 5 the list's closing bracket is at index 30, which gives column 31.
  for (const std::string& text : errors_hidden) {
    // Past the list's closing bracket, the last before "}}}".
    Where past_list{1, static_cast<std::uint32_t>(text.rfind("]}}}") + 1)};
    expect_db_error({text, kMessage, past_list});
  }
}

TEST(SignatureFileErrors, FullFormAloneReportsItsOwnErrors) {
  // What the untagged argument hides: the full form's errors when it is
  // read by itself.
  struct Case {
    std::string text;
    std::string message;
    Where where;
  };
  // That "kind" is missing is known only once the closing brace has been read, so the error stands
  // behind it.
  const std::string missing = R"({"content": "prose"})";
  const std::string kind = R"({"kind": "required"})";
  const std::string content = R"({"kind": "req", "content": "text"})";
  const std::string twice = R"({"kind": "req", "kind": "opt"})";
  const std::string bare = R"("req")";
  // The bracket is the first byte and is not consumed, so the expected column is 0.
  const std::string list = R"(["req"])";
  const std::string flag = R"({"kind": true})";
  const Case cases[] = {
      {missing, "missing field `kind`", after(missing, "}")},
      {kind, "unknown variant `required`, expected `req` or `opt`", after(kind, "\"required\"")},
      {content, "unknown variant `text`, expected one of `opaque`, `prose`, `tokenList`",
       after(content, "\"text\"")},
      {twice, "duplicate field `kind`", after(twice, "\"kind\"", 1)},
      {bare, "invalid type: string \"req\", expected struct variant RawArg::Full",
       after(bare, bare)},
      {list, "invalid type: sequence, expected struct variant RawArg::Full", before(list, "[")},
      {flag, "invalid type: boolean `true`, expected enum ArgKind", after(flag, "true")},
  };
  for (const Case& c : cases) {
    ReadResult<RawArg> result = read_raw_arg_full(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    expect_error({c.text, c.message, c.where}, result.error);
  }
  // The fields may come in either order, and the unknown key "x" is skipped here too, as it is
  // inside a database.
  ReadResult<RawArg> ok = read_raw_arg_full(R"({"content": "tokenList", "kind": "opt", "x": 1})");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value->form, RawArg::Form::Full);
  EXPECT_EQ(ok.value->kind, ArgKind::Opt);
  EXPECT_EQ(ok.value->content, ArgContent::TokenList);
}

TEST(SignatureFileErrors, InvalidTypes) {
  // The third string is searched for from the start of the text, so its first occurrence must be
  // the faulty value. A number written with a fraction or an exponent is a float even when its
  // value is whole: 1e3 is refused for a u8 and shown as 1000.0, while the column still counts the
  // three bytes in the text.
  const std::string cases[][3] = {
      // text, message, anchor (the error stands after it)
      {R"("x")", "invalid type: string \"x\", expected struct RawDb", R"("x")"},
      {"5", "invalid type: integer `5`, expected struct RawDb", "5"},
      {R"({"commands": {"a": "x"}})", "invalid type: string \"x\", expected struct RawCommand",
       R"("x")"},
      {R"({"environments": {"e": 5}})", "invalid type: integer `5`, expected struct RawEnvironment",
       "5"},
      {R"({"commands": {"a": {"verbatim": null}}})", "invalid type: null, expected a boolean",
       "null"},
      {R"({"commands": {"a": {"inline": "yes"}}})",
       "invalid type: string \"yes\", expected a boolean", R"("yes")"},
      {R"({"environments": {"e": {"math": 1}}})", "invalid type: integer `1`, expected a boolean",
       "1"},
      {R"({"commands": {"a": {"args": null}}})", "invalid type: null, expected a sequence", "null"},
      {R"({"commands": {"a": {"sectioning": 2.5}}})",
       "invalid type: floating point `2.5`, expected u8", "2.5"},
      {R"({"commands": {"a": {"sectioning": 1e3}}})",
       "invalid type: floating point `1000.0`, expected u8", "1e3"},
      {R"({"commands": {"a": {"sectioning": "2"}}})", "invalid type: string \"2\", expected u8",
       R"("2")"},
      {R"({"commands": {"a": {"sectioning": false}}})",
       "invalid type: boolean `false`, expected u8", "false"},
      {R"({"environments": {"e": {"outline": 1}}})", "invalid type: integer `1`, expected enum Outline",
       "1"},
      {R"({"_comment": 1, "commands": {"a": "tab\there \"q\" \\"}})",
       R"(invalid type: string "tab\there \"q\" \\", expected struct RawCommand)",
       R"("tab\there \"q\" \\")"},
  };
  for (const auto& c : cases) expect_db_error({c[0], c[1], after(c[0], c[2])});

  // Unlike a scalar, an array or object of the wrong type is refused at its opening bracket
  // without being read, hence before instead of after.
  const std::string containers[][3] = {
      // text, message, anchor (the error stands before it)
      {"  [ ]", "invalid type: sequence, expected struct RawDb", "["},
      {R"({"commands": []})", "invalid type: sequence, expected a map", "["},
      {R"({"environments": {"e": []}})", "invalid type: sequence, expected struct RawEnvironment",
       "[]"},
      {R"({"commands": {"a": {"args": {}}}})", "invalid type: map, expected a sequence", "{}"},
      {R"({"commands": {"a": {"rule": {}}}})", "invalid type: map, expected a boolean", "{}"},
  };
  for (const auto& c : containers) expect_db_error({c[0], c[1], before(c[0], c[2])});
}

TEST(SignatureFileErrors, SectioningOutOfRange) {
  // Two kinds of failure: an integer outside 0 to 255 is an invalid value, while a number that is
  // not held as an integer is an invalid type. The largest 64-bit unsigned integer falls in the
  // first group and the next number up in the second. Negative zero is in the second as well,
  // since an integer cannot keep its sign.
  const std::string cases[][2] = {
      {"256", "invalid value: integer `256`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u8"},
      // Beyond 64 bits a number is read as a float.
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u8"},
      {"-0", "invalid type: floating point `-0.0`, expected u8"},
  };
  for (const auto& c : cases) {
    std::string text = R"({"commands": {"a": {"sectioning": )" + c[0] + "}}}";
    // The text around the number holds no digits or minus signs, so the first match is the number
    // itself.
    expect_db_error({text, c[1], after(text, c[0])});
  }
}

TEST(SignatureFileErrors, TrailingCharacters) {
  // At the first byte after the top-level object that is not white space.
  const ErrorCase cases[] = {
      {R"({"commands": {}} x)", "trailing characters", {1, 18}},
      {"{}}", "trailing characters", {1, 3}},
      {"{}\n\n  ]", "trailing characters", {3, 3}},
      {"{} {}", "trailing characters", {1, 4}},
      {R"({"commands": {"a": {}}} ,)", "trailing characters", {1, 25}},
  };
  // The positions are written out by hand because here the column includes the offending byte: in
  // "{}}" the extra brace is the third byte and is reported at column 3, where before would give
  // 2.
  for (const ErrorCase& c : cases) expect_db_error(c);
}

TEST(SignatureFileErrors, MalformedJsonFailsInsideTheText) {
  // The wording of syntax errors is the reader's own; each must fail and
  // point into the text.
  const std::string cases[] = {
      "",
      "   ",
      "{",
      R"({"commands": {"a": {}})",
      R"({"commands": {"a" {}}})",
      R"({"commands": {"a": {},}})",
      R"({"commands": {"a": {} "b": {}}})",
      R"({"commands": {"a": {"args": ["req" "opt"]}}})",
      R"({"commands": {"a": {"args": ["req",]}}})",
      R"({"commands": {"a": {"rule": tru}}})",
      R"({"_comment": [1 2]})",
      R"({"_comment": nul})",
      R"({"_comment": 01})",
      R"({"_comment": "\x"})",
      "{\"_comment\": \"a\x01\"}",
      "{\"_comment\": \"\xff\"}",
      R"({"_comment": "open})",
      R"({'commands': {}})",
      R"({"commands": {"a": {"args": ["req", )",
  };
  for (const std::string& text : cases) {
    ReadResult<SignatureDb> result = parse_signature_db(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_FALSE(result.error.message.empty()) << text;
    EXPECT_GE(result.error.line, 1u) << text;
    EXPECT_LE(result.error.column, text.size()) << text;
  }
}

TEST(SignatureFileErrors, DeepNestingIsBoundedNotFatal) {
  std::string text = R"({"_comment": )";
  // The brackets are balanced, so the text is valid JSON and only its depth can make it fail. It
  // sits in "_comment", which shows that the limit also holds for a value that is otherwise
  // ignored.
  text.append(100000, '[');
  text.append(100000, ']');
  text += "}";
  ReadResult<SignatureDb> result = parse_signature_db(text);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(std::string_view(result.error.message), "recursion limit exceeded");
}

// Whatever the damage, the reader answers, and an error points at a place
// inside the text.
TEST(SignatureFileErrors, DamagedFilesNeverAbortTheReader) {
  // Starting from the full embedded data lets the damage fall at many different points of the
  // grammar.
  const std::string original(embedded::signatures_json());
  // Bytes that matter to a JSON reader: brackets, quotes, escapes, digits, the letters of true,
  // false and null, a control character and a byte that is not valid UTF-8.
  const std::string_view significant = "{}[]\",:\\ 0123456789-+.eEtrufalsn\x01\xff";
  // The fixed seed makes each run damage the text in the same way, so a failing round can be
  // repeated. The numbers are reduced with % because the standard fixes the engine's output but
  // not that of its distributions.
  std::mt19937 random(20240601);
  int failures = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = original;
    const int edits = 1 + static_cast<int>(random() % 3);
    // Stops early once the text is empty, since the remainder by a size of zero is undefined.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text[at] = significant[random() % significant.size()];
          break;
        case 1:
          // Removes one to eight bytes; erase stops at the end of the text when fewer are left.
          text.erase(at, 1 + random() % 8);
          break;
        case 2:
          text.insert(at, 1, significant[random() % significant.size()]);
          break;
        default:
          // Cuts the text off at this byte; a cut at 0 leaves it empty and ends the edits for this
          // round.
          text.resize(at);
      }
    }
    ReadResult<SignatureDb> result = parse_signature_db(text);
    // An edit can leave the file readable, so success is accepted here and the number of failures
    // is checked after the loop.
    if (result.ok()) continue;
    ++failures;
    ASSERT_FALSE(result.error.message.empty()) << text;
    std::size_t line_start = 0;
    // Steps over one newline for each line before the reported one. Running out of newlines means
    // that the error names a line the text does not have.
    for (std::uint32_t line = 1; line < result.error.line; ++line) {
      line_start = text.find('\n', line_start);
      ASSERT_NE(line_start, std::string::npos) << result.error.message << "\n" << text;
      ++line_start;
    }
    // The last line may have no newline; find then returns npos, the largest value, and min picks
    // the end of the text.
    std::size_t line_end = std::min(text.find('\n', line_start), text.size());
    EXPECT_LE(result.error.column, line_end - line_start) << result.error.message << "\n" << text;
  }
  // At least 1001 of the 3000 rounds must fail, or the position checks above would have run too
  // rarely to show much.
  EXPECT_GT(failures, 1000);
}

TEST(SignatureFileErrors, DescribedWithPosition) {
  // The fields are message, line and column in that order; different numbers make a swap of the
  // last two visible.
  ReadError error{base::String("trailing characters"), 3, 14};
  EXPECT_EQ(std::string_view(describe_read_error(error)), "trailing characters at line 3 column 14");
}

}  // namespace
}  // namespace quorlix::signature
