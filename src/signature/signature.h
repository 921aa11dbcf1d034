// Signatures: what the library knows of a command or environment (its
// declared arguments and the flags that say how its argument or body is read
// and what role it plays), and databases of them by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/alloc.h"
#include "base/hash.h"
#include "base/small_string.h"

namespace quorlix::signature {

enum class ArgContent : std::uint8_t { Opaque = 0, Prose = 1, TokenList = 2 };

struct ArgSpec {
  bool required = false;
  bool bracketed = false;
  ArgContent content = ArgContent::Opaque;

  friend bool operator==(const ArgSpec&, const ArgSpec&) = default;
};
static_assert(sizeof(ArgSpec) == 3);

enum class Outline : std::uint8_t { Float = 0, Theorem = 1 };

struct CommandSignature {
  base::Vec<ArgSpec> args;
  std::optional<std::uint8_t> sectioning;
  bool verbatim = false;
  bool verbatim_delimited = false;
  bool rule = false;
  bool inline_ = false;  // `inline` is a keyword

  friend bool operator==(const CommandSignature&, const CommandSignature&) = default;
};

struct EnvironmentSignature {
  base::Vec<ArgSpec> args;
  bool verbatim_body = false;
  bool verbatim_arg = false;
  bool math = false;
  bool code = false;
  bool align = false;
  bool prose_body = false;
  bool no_indent = false;
  bool list = false;
  bool block = false;
  std::optional<Outline> outline;

  friend bool operator==(const EnvironmentSignature&, const EnvironmentSignature&) = default;
};

struct SignatureDb {
  base::HashMap<base::SmallString, CommandSignature> commands;
  base::HashMap<base::SmallString, EnvironmentSignature> environments;
  base::HashMap<base::SmallString, base::SmallString> command_sources;
  base::HashMap<base::SmallString, base::SmallString> environment_sources;
};

// Lookups by exact name; an empty map answers without hashing. The pointer
// stays valid while the database is not changed.
const CommandSignature* command_signature(const SignatureDb& db, std::string_view name) noexcept;
const EnvironmentSignature* environment_signature(const SignatureDb& db,
                                                  std::string_view name) noexcept;

void define_command(SignatureDb& db, base::SmallString name, CommandSignature signature);
void define_environment(SignatureDb& db, base::SmallString name, EnvironmentSignature signature);
void merge_signatures(SignatureDb& target, const SignatureDb& other);
void merge_package_signatures(SignatureDb& target, const SignatureDb& other,
                              std::string_view package);
bool signature_db_equal(const SignatureDb& a, const SignatureDb& b);

// The built-in tables, built on first access (from any thread) and never
// changed afterwards.
const SignatureDb& builtin_signatures();
const SignatureDb& cwl_signatures();

}  // namespace quorlix::signature
