/*
 * Looks up, defines, merges and compares signatures held by name. Each kind of signature has a
 * second map beside it that names the package an entry came from; a missing entry there means no
 * package is known. Every function that writes a definition also updates or clears that
 * attribution, so that an old package name never sticks to a new definition.
 */
#include "signature/signature.h"

namespace quorlix::signature {
namespace {

// Entries of `from` win over those of the same name in `to`, and names found only in `to` are left
// alone. Attributions are carried over only for names that `from` defines.
template <class Signature>
void copy_entries(const base::HashMap<base::SmallString, Signature>& from,
                  const base::HashMap<base::SmallString, base::SmallString>& from_sources,
                  base::HashMap<base::SmallString, Signature>& to,
                  base::HashMap<base::SmallString, base::SmallString>& to_sources) {
  for (const auto& [name, signature] : from) {
    // A name that `other` does not attribute to a package is its own
    // definition now: the target's older attribution must not survive it.
    if (const base::SmallString* source = base::find_ptr(from_sources, name.view())) {
      to_sources.insert_or_assign(name, *source);
    } else if (!to_sources.empty()) {
      to_sources.erase(name);
    }
    to.insert_or_assign(name, signature);
  }
}

// Attributes every copied name to `package`, whatever source the other database recorded for it.
template <class Signature>
void copy_entries_from_package(const base::HashMap<base::SmallString, Signature>& from,
                               const base::SmallString& package,
                               base::HashMap<base::SmallString, Signature>& to,
                               base::HashMap<base::SmallString, base::SmallString>& to_sources) {
  for (const auto& [name, signature] : from) {
    to_sources.insert_or_assign(name, package);
    to.insert_or_assign(name, signature);
  }
}

// Equal as maps: same size and every key of `a` maps to an equal value in `b`.
// Stops at the first difference.
template <class Value>
bool maps_equal(const base::HashMap<base::SmallString, Value>& a,
                const base::HashMap<base::SmallString, Value>& b) {
  // Keys are unique, so equal sizes and one pass over `a` are enough: {x, y} against {x, z} fails
  // when `y` is not found.
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a) {
    const Value* other = base::find_ptr(b, name.view());
    if (other == nullptr || !(*other == value)) return false;
  }
  return true;
}

}  // namespace

const CommandSignature* command_signature(const SignatureDb& db, std::string_view name) noexcept {
  return base::find_ptr(db.commands, name);
}

const EnvironmentSignature* environment_signature(const SignatureDb& db,
                                                  std::string_view name) noexcept {
  return base::find_ptr(db.environments, name);
}

void define_command(SignatureDb& db, base::SmallString name, CommandSignature signature) {
  // The erase must come first, since the next statement moves `name` away. The empty test only
  // saves a lookup.
  if (!db.command_sources.empty()) db.command_sources.erase(name);
  db.commands.insert_or_assign(std::move(name), std::move(signature));
}

void define_environment(SignatureDb& db, base::SmallString name, EnvironmentSignature signature) {
  if (!db.environment_sources.empty()) db.environment_sources.erase(name);
  db.environments.insert_or_assign(std::move(name), std::move(signature));
}

void merge_signatures(SignatureDb& target, const SignatureDb& other) {
  copy_entries(other.commands, other.command_sources, target.commands, target.command_sources);
  copy_entries(other.environments, other.environment_sources, target.environments,
               target.environment_sources);
}

void merge_package_signatures(SignatureDb& target, const SignatureDb& other,
                              std::string_view package) {
  const base::SmallString owned(package);
  copy_entries_from_package(other.commands, owned, target.commands, target.command_sources);
  copy_entries_from_package(other.environments, owned, target.environments,
                            target.environment_sources);
}

// Attributions count too: equal definitions that came from different packages make the databases
// unequal.
bool signature_db_equal(const SignatureDb& a, const SignatureDb& b) {
  return maps_equal(a.commands, b.commands) && maps_equal(a.environments, b.environments) &&
         maps_equal(a.command_sources, b.command_sources) &&
         maps_equal(a.environment_sources, b.environment_sources);
}

}  // namespace quorlix::signature
