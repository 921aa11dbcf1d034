#include "semantic/define/verbatim_like.h"

#include <utility>

#include "syntax/accessors.h"

namespace quorlix::semantic::define {

namespace {

bool is_name_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '@';
}

bool contains(std::string_view text, std::string_view marker) noexcept {
  return text.find(marker) != std::string_view::npos;
}

}  // namespace

base::Vec<base::SmallString> commands_used_in(std::string_view body) {
  base::Vec<base::SmallString> names;
  for (std::size_t at = body.find('\\'); at != std::string_view::npos;
       at = body.find('\\', at + 1)) {
    std::size_t end = at + 1;
    while (end < body.size() && is_name_byte(body[end])) ++end;
    if (end > at + 1) names.emplace_back(body.substr(at + 1, end - at - 1));
  }
  return names;
}

bool body_changes_catcodes(std::string_view body) noexcept {
  // "12" anywhere counts, also in a comment or in `12pt`: the test is
  // deliberately coarse, a false alarm costs only a second parse.
  return contains(body, "\\@makeother") || contains(body, "\\@sanitize") ||
         contains(body, "\\dospecials") || (contains(body, "\\catcode") && contains(body, "12"));
}

void record_definition_body(BodyMap& bodies, std::string_view name,
                            std::optional<base::SyntaxNode> body) {
  base::String text;
  if (body) text = syntax::group_source_text(*body);
  DefinitionBody record;
  record.changes_catcodes = body_changes_catcodes(text);
  record.used_commands = commands_used_in(text);
  bodies.insert_or_assign(base::SmallString(name), std::move(record));
}

bool is_verbatim_like(std::string_view name, const BodyMap& command_bodies, NameSet& visited) {
  // The depth-first search of the definition, with the pending used commands
  // of every body being examined on an explicit stack. A true answer anywhere
  // is the answer of the whole question, as it would be when each level
  // returned it to the one above.
  struct Frame {
    const DefinitionBody* body;
    std::size_t next;
  };
  base::Vec<Frame> stack;

  // The first three steps for one name: false, true, or its body to examine.
  auto enter = [&](std::string_view n, const DefinitionBody*& body) -> bool {
    body = nullptr;
    if (!visited.insert(base::SmallString(n)).second) return false;
    const DefinitionBody* record = base::find_ptr(command_bodies, n);
    if (record == nullptr) return false;
    if (record->changes_catcodes) return true;
    body = record;
    return false;
  };

  const DefinitionBody* body = nullptr;
  if (enter(name, body)) return true;
  if (body != nullptr) stack.push_back(Frame{body, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.body->used_commands.size()) {
      stack.pop_back();
      continue;
    }
    std::string_view used = top.body->used_commands[top.next++];
    if (enter(used, body)) return true;
    if (body != nullptr) stack.push_back(Frame{body, 0});
  }
  return false;
}

VerbatimLikeCommands::VerbatimLikeCommands(const BodyMap& command_bodies) {
  bool any = false;
  for (const auto& entry : command_bodies) any = any || entry.second.changes_catcodes;
  if (!any) return;  // the usual document: nothing changes character codes

  base::Vec<const DefinitionBody*> bodies;
  bodies.reserve(command_bodies.size());
  index_.reserve(command_bodies.size());
  for (const auto& [name, body] : command_bodies) {
    index_.emplace(name.view(), static_cast<std::uint32_t>(bodies.size()));
    bodies.push_back(&body);
  }

  // The edges "used command -> user" between commands that have bodies, in
  // compressed rows by used command.
  const std::size_t n = bodies.size();
  base::Vec<std::uint32_t> row_start(n + 1, 0);
  base::Vec<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t user = 0; user < n; ++user) {
    for (const base::SmallString& used : bodies[user]->used_commands) {
      if (const std::uint32_t* u = base::find_ptr(index_, used.view())) {
        edges.emplace_back(*u, user);
        ++row_start[*u + 1];
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) row_start[i + 1] += row_start[i];
  base::Vec<std::uint32_t> users(edges.size());
  {
    base::Vec<std::uint32_t> fill(row_start.begin(), row_start.end() - 1);
    for (const auto& [used, user] : edges) users[fill[used]++] = user;
  }

  // Backwards from the bodies that change character codes to every command
  // that reaches one of them.
  verbatim_like_.assign(n, 0);
  base::Vec<std::uint32_t> work;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (bodies[i]->changes_catcodes) {
      verbatim_like_[i] = 1;
      work.push_back(i);
    }
  }
  while (!work.empty()) {
    std::uint32_t used = work.back();
    work.pop_back();
    for (std::uint32_t e = row_start[used]; e < row_start[used + 1]; ++e) {
      if (verbatim_like_[users[e]] == 0) {
        verbatim_like_[users[e]] = 1;
        work.push_back(users[e]);
      }
    }
  }
}

bool VerbatimLikeCommands::contains(std::string_view name) const noexcept {
  const std::uint32_t* i = base::find_ptr(index_, name);
  return i != nullptr && verbatim_like_[*i] != 0;
}

std::optional<base::SmallString> next_verbatim_command_definition(
    BodySelection& selection, const signature::SignatureDb& db, const BodyMap& command_bodies) {
  for (; selection.at_ != selection.end_; ++selection.at_) {
    const base::SmallString& name = selection.at_->first;
    const signature::CommandSignature* signature = base::find_ptr(db.commands, name.view());
    if (signature == nullptr || signature->args.empty()) continue;
    if (selection.commands(command_bodies).contains(name)) {
      base::SmallString found = name;
      ++selection.at_;
      return found;
    }
  }
  return std::nullopt;
}

std::optional<base::SmallString> next_verbatim_environment_definition(
    BodySelection& selection, const signature::SignatureDb& db, const BodyMap& command_bodies) {
  for (; selection.at_ != selection.end_; ++selection.at_) {
    const auto& [name, body] = *selection.at_;
    if (base::find_ptr(db.environments, name.view()) == nullptr) continue;
    bool verbatim = body.changes_catcodes;
    if (!verbatim && !body.used_commands.empty()) {
      const VerbatimLikeCommands& commands = selection.commands(command_bodies);
      for (const base::SmallString& used : body.used_commands) {
        if (commands.contains(used)) {
          verbatim = true;
          break;
        }
      }
    }
    if (verbatim) {
      base::SmallString found = name;
      ++selection.at_;
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace quorlix::semantic::define
