// Signature databases: lookups, definitions, the two merges and equality.
#include <gtest/gtest.h>

#include "signature/signature.h"

namespace quorlix::signature {
namespace {

// Exercises a SignatureDb, which keeps commands and environments in two maps and the packages they
// came from in two more. The tests fill databases with define_command and define_environment,
// which leave an entry without a source, or with merge_package_signatures, which gives it one.
// They then inspect the result through the lookups, the source maps and signature_db_equal. The
// rule tying the maps together is that a source belongs to the signature now stored under its
// name, so replacing the signature drops or changes the source.
constexpr ArgSpec kReq{true, false, ArgContent::Opaque};
constexpr ArgSpec kOpt{false, true, ArgContent::Opaque};

// Fields other than args keep their defaults, so comparing a stored signature with a fresh
// command(...) also checks that no flag was set on the way.
CommandSignature command(std::initializer_list<ArgSpec> args) {
  CommandSignature s;
  s.args.assign(args.begin(), args.end());
  return s;
}

EnvironmentSignature environment(std::initializer_list<ArgSpec> args) {
  EnvironmentSignature s;
  s.args.assign(args.begin(), args.end());
  return s;
}

TEST(SignatureLookup, FindsExactNamesOnly) {
  SignatureDb db;
  EXPECT_EQ(command_signature(db, "verb"), nullptr);  // empty maps
  EXPECT_EQ(environment_signature(db, "verbatim"), nullptr);

  define_command(db, "verb", command({}));
  define_command(db, "verb*", command({kReq}));
  define_environment(db, "verbatim", environment({}));

  ASSERT_NE(command_signature(db, "verb"), nullptr);
  EXPECT_TRUE(command_signature(db, "verb")->args.empty());
  ASSERT_NE(command_signature(db, "verb*"), nullptr);
  EXPECT_EQ(command_signature(db, "verb*")->args.size(), 1u);
  // Case, a leading space and a missing last letter each cause a miss although "verb" is stored:
  // names match exactly, with no trimming or prefix search.
  EXPECT_EQ(command_signature(db, "Verb"), nullptr);
  EXPECT_EQ(command_signature(db, " verb"), nullptr);
  EXPECT_EQ(command_signature(db, "ver"), nullptr);
  EXPECT_EQ(environment_signature(db, "Verbatim"), nullptr);
  EXPECT_NE(environment_signature(db, "verbatim"), nullptr);
  // Names of the other kind are not found in this map.
  EXPECT_EQ(environment_signature(db, "verb"), nullptr);
  EXPECT_EQ(command_signature(db, "verbatim"), nullptr);
}

TEST(SignatureLookup, LongNamesLiveOutsideTheInlineBuffer) {
  SignatureDb db;
  const std::string_view name = "averyveryverylongcommandname";  // over 23 bytes
  define_command(db, name, command({kOpt, kReq}));
  const CommandSignature* found = command_signature(db, name);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->args.size(), 2u);
  // The first 27 of the name's 28 bytes. The shortened name is itself over 23 bytes, so both names
  // are long ones and the miss must come from comparing their content.
  EXPECT_EQ(command_signature(db, name.substr(0, 27)), nullptr);
}

TEST(DefineCommand, ReplacesTheSignatureAndDropsItsSource) {
  SignatureDb package;
  define_command(package, "foo", command({kReq}));
  define_environment(package, "bar", environment({kReq}));

  SignatureDb db;
  merge_package_signatures(db, package, "pkg");
  // Shows that there is a source to lose; otherwise the null check after define_command would hold
  // even if nothing had been erased.
  ASSERT_NE(base::find_ptr(db.command_sources, std::string_view("foo")), nullptr);

  CommandSignature sig = command({kOpt, kReq, kReq});
  sig.verbatim = true;
  define_command(db, "foo", sig);
  EXPECT_EQ(base::find_ptr(db.command_sources, std::string_view("foo")), nullptr);
  ASSERT_NE(command_signature(db, "foo"), nullptr);
  EXPECT_EQ(*command_signature(db, "foo"), sig);

  EnvironmentSignature env = environment({});
  env.math = true;
  define_environment(db, "bar", env);
  // "bar" was the one environment the merge brought in, so dropping its source leaves the map
  // empty.
  EXPECT_TRUE(db.environment_sources.empty());
  EXPECT_EQ(*environment_signature(db, "bar"), env);
}

TEST(MergeSignatures, CarriesSourcesOfOtherAndDropsReplacedOnes) {
  SignatureDb target;
  SignatureDb from_package;
  define_command(from_package, "foo", command({kReq}));
  define_command(from_package, "kept", command({kReq}));
  define_environment(from_package, "env", environment({}));
  // Target now holds foo, kept and env, each with the source "pkg". The later merge replaces foo
  // and env and leaves kept alone.
  merge_package_signatures(target, from_package, "pkg");

  SignatureDb other;
  define_command(other, "foo", command({kOpt}));  // no source: the document's own
  define_command(other, "sourced", command({}));
  // Written straight into the map, and after define_command, which drops any source recorded for
  // the name it defines.
  other.command_sources.insert_or_assign("sourced", "otherpkg");
  // A source without a signature is not carried.
  other.environment_sources.insert_or_assign("orphan", "otherpkg");
  define_environment(other, "env", environment({kReq}));

  merge_signatures(target, other);

  EXPECT_EQ(*command_signature(target, "foo"), command({kOpt}));
  // The incoming foo has no source, so the old "pkg" must go; keeping it would credit the package
  // with a signature it did not supply.
  EXPECT_EQ(base::find_ptr(target.command_sources, std::string_view("foo")), nullptr);
  ASSERT_NE(base::find_ptr(target.command_sources, std::string_view("sourced")), nullptr);
  EXPECT_EQ(base::find_ptr(target.command_sources, std::string_view("sourced"))->view(), "otherpkg");
  EXPECT_EQ(base::find_ptr(target.command_sources, std::string_view("kept"))->view(), "pkg");
  EXPECT_EQ(*environment_signature(target, "env"), environment({kReq}));
  // Empty for two reasons: env lost "pkg" when it was replaced by an entry without a source, and
  // "orphan" was not carried over.
  EXPECT_TRUE(target.environment_sources.empty());
  EXPECT_EQ(environment_signature(target, "orphan"), nullptr);
  // Every source names a stored signature.
  for (const auto& [name, source] : target.command_sources) {
    EXPECT_NE(command_signature(target, name), nullptr) << name.view();
  }
}

TEST(MergeSignatures, CopiesDoNotFollowLaterChangesOfOther) {
  SignatureDb other;
  define_command(other, "foo", command({kReq}));
  SignatureDb target;
  merge_signatures(target, other);
  // Redefines foo with two arguments after the merge. Target would show the change if it shared
  // the argument list with other instead of holding its own.
  define_command(other, "foo", command({kOpt, kOpt}));
  EXPECT_EQ(*command_signature(target, "foo"), command({kReq}));
}

TEST(MergePackageSignatures, AttributesEverythingToThePackage) {
  SignatureDb other;
  define_command(other, "foo", command({kReq}));
  // A source that must not survive: a package merge records the name it is given, here "pkg",
  // whatever other says about its entries.
  other.command_sources.insert_or_assign("foo", "elsewhere");
  define_environment(other, "env", environment({}));

  SignatureDb target;
  // Has no source and no arguments, so the merge has to replace the signature and also add a
  // source where there was none.
  define_command(target, "foo", command({}));
  merge_package_signatures(target, other, "pkg");

  EXPECT_EQ(*command_signature(target, "foo"), command({kReq}));
  EXPECT_EQ(base::find_ptr(target.command_sources, std::string_view("foo"))->view(), "pkg");
  EXPECT_EQ(base::find_ptr(target.environment_sources, std::string_view("env"))->view(), "pkg");
}

TEST(MergeSignatures, EmptyOtherChangesNothing) {
  SignatureDb target;
  SignatureDb package;
  define_command(package, "foo", command({kReq}));
  merge_package_signatures(target, package, "pkg");
  // Defined after the merge so that target mixes an entry with a source and one without; both
  // states must survive the empty merges.
  define_environment(target, "env", environment({kOpt}));
  const SignatureDb before = target;

  merge_signatures(target, SignatureDb{});
  EXPECT_TRUE(signature_db_equal(target, before));
  // The package name has no entry to attach to, so foo must stay attributed to "pkg" and not
  // become "other".
  merge_package_signatures(target, SignatureDb{}, "other");
  EXPECT_TRUE(signature_db_equal(target, before));
}

// Builds a new database on each call: commands section, hline and cite, environments figure and
// itemize, and the single source cite from natbib. The change functions in AnyDifferenceCounts
// look these names up and use the result without a check, so renaming or removing an entry here
// means updating them too.
SignatureDb sample() {
  SignatureDb db;
  CommandSignature section = command({kOpt, {true, false, ArgContent::Prose}});
  section.sectioning = 2;
  define_command(db, "section", section);
  define_command(db, "hline", command({}));
  EnvironmentSignature figure = environment({});
  figure.outline = Outline::Float;
  define_environment(db, "figure", figure);
  define_environment(db, "itemize", environment({}));
  // cite goes through a package merge because define_command alone would leave the source map
  // empty, and a changed package name could then not be tested.
  SignatureDb package;
  define_command(package, "cite", command({kOpt, {true, false, ArgContent::TokenList}}));
  merge_package_signatures(db, package, "natbib");
  return db;
}

TEST(SignatureDbEqual, ComparesAllFourMapsByContent) {
  EXPECT_TRUE(signature_db_equal(SignatureDb{}, SignatureDb{}));
  EXPECT_TRUE(signature_db_equal(sample(), sample()));

  // The same entries inserted in another order.
  SignatureDb reversed;
  // Starts with cite, the last entry sample() adds, and ends with section, its first. Equality
  // must therefore not depend on insertion order.
  SignatureDb package;
  define_command(package, "cite", command({kOpt, {true, false, ArgContent::TokenList}}));
  merge_package_signatures(reversed, package, "natbib");
  define_environment(reversed, "itemize", environment({}));
  EnvironmentSignature figure = environment({});
  figure.outline = Outline::Float;
  define_environment(reversed, "figure", figure);
  define_command(reversed, "hline", command({}));
  CommandSignature section = command({kOpt, {true, false, ArgContent::Prose}});
  section.sectioning = 2;
  define_command(reversed, "section", section);
  EXPECT_TRUE(signature_db_equal(sample(), reversed));
}

TEST(SignatureDbEqual, AnyDifferenceCounts) {
  // Each change makes one small difference to a fresh sample(). The lambdas capture nothing, which
  // is what lets them convert to a plain function pointer.
  struct Case {
    const char* what;
    void (*change)(SignatureDb&);
  };
  const Case cases[] = {
      {"a carried command flag",
       [](SignatureDb& db) { db.commands.find(std::string_view("hline"))->second.rule = true; }},
      {"sectioning absent against level 0",
       [](SignatureDb& db) { db.commands.find(std::string_view("hline"))->second.sectioning = 0; }},
      {"sectioning level",
       [](SignatureDb& db) {
         db.commands.find(std::string_view("section"))->second.sectioning = 3;
       }},
      {"argument content",
       [](SignatureDb& db) {
         // args[1] is the Prose argument of section; args[0] is already Opaque, so the same
         // assignment there would change nothing.
         db.commands.find(std::string_view("section"))->second.args[1].content =
             ArgContent::Opaque;
       }},
      {"argument count",
       [](SignatureDb& db) {
         db.commands.find(std::string_view("section"))->second.args.pop_back();
       }},
      {"outline float against theorem",
       [](SignatureDb& db) {
         db.environments.find(std::string_view("figure"))->second.outline = Outline::Theorem;
       }},
      {"outline absent against float",
       [](SignatureDb& db) {
         db.environments.find(std::string_view("figure"))->second.outline.reset();
       }},
      {"a carried environment flag",
       [](SignatureDb& db) {
         db.environments.find(std::string_view("itemize"))->second.list = true;
       }},
      {"one source entry",
       [](SignatureDb& db) { db.command_sources.insert_or_assign("hline", "array"); }},
      {"a source's package",
       [](SignatureDb& db) { db.command_sources.insert_or_assign("cite", "biblatex"); }},
      {"an environment source",
       [](SignatureDb& db) { db.environment_sources.insert_or_assign("figure", "float"); }},
      {"an extra command", [](SignatureDb& db) { define_command(db, "extra", command({})); }},
      {"a missing environment",
       [](SignatureDb& db) { db.environments.erase(std::string_view("itemize")); }},
      {"a renamed command",
       [](SignatureDb& db) {
         // Copied before the erase, which destroys the stored signature. Only the name differs
         // afterwards, and the number of commands stays at three.
         CommandSignature s = db.commands.find(std::string_view("hline"))->second;
         db.commands.erase(std::string_view("hline"));
         define_command(db, "Hline", s);
       }},
  };
  for (const Case& c : cases) {
    // A new copy for each case keeps one change from hiding the absence of another.
    SignatureDb changed = sample();
    c.change(changed);
    // Checked in both directions because a comparison that looks up just the left side's entries
    // in the right would miss an extra one: with "extra" added, each entry of sample() is still
    // found in changed.
    EXPECT_FALSE(signature_db_equal(sample(), changed)) << c.what;
    EXPECT_FALSE(signature_db_equal(changed, sample())) << c.what;
  }
}

}  // namespace
}  // namespace quorlix::signature
