// Helpers for the project graph tests: paths from text, cycles in a form that
// compares regardless of the set's order, the recursive searches written out
// plainly as references, and a thread with a host-sized stack.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/stack.h"
#include "base/path.h"
#include "project/graph.h"

namespace quorlix::project::graph::support {

inline base::Path P(std::string_view text) { return base::Path(text); }

inline std::vector<std::string> spellings(std::span<const base::Path> paths) {
  std::vector<std::string> out;
  for (const base::Path& p : paths) out.emplace_back(p.bytes());
  return out;
}

// Cycles as the exact bytes of their paths, sorted: the set's order is random.
inline std::vector<std::vector<std::string>> cycle_spellings(const base::Vec<Cycle>& cycles) {
  std::vector<std::vector<std::string>> out;
  for (const Cycle& c : cycles) out.push_back(spellings(c));
  std::sort(out.begin(), out.end());
  return out;
}

// The cycle search exactly as defined: recursive, with plain lists in place of
// the hash sets. Only for small graphs.
class ReferenceCycles {
 public:
  explicit ReferenceCycles(const TargetMap& graph) : graph_(graph) {}

  void visit(const base::Path& path) {
    if (holds(on_stack_, path)) {
      std::size_t first = 0;
      while (!(stack_[first] == path)) ++first;
      std::size_t smallest = first;
      for (std::size_t i = first; i < stack_.size(); ++i) {
        if (stack_[i] < stack_[smallest]) smallest = i;
      }
      Cycle cycle;
      for (std::size_t i = smallest; i < stack_.size(); ++i) cycle.push_back(stack_[i]);
      for (std::size_t i = first; i < smallest; ++i) cycle.push_back(stack_[i]);
      if (std::find(cycles_.begin(), cycles_.end(), cycle) == cycles_.end()) cycles_.push_back(cycle);
      return;
    }
    if (holds(visited_, path)) return;
    visited_.push_back(path);
    on_stack_.push_back(path);
    stack_.push_back(path);
    auto it = graph_.find(path);
    if (it != graph_.end()) {
      for (const base::Path& target : it->second) visit(target);
    }
    stack_.pop_back();
    on_stack_.erase(std::find(on_stack_.begin(), on_stack_.end(), path));
  }

  const base::Vec<Cycle>& cycles() const { return cycles_; }

 private:
  static bool holds(const std::vector<base::Path>& list, const base::Path& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
  }

  const TargetMap& graph_;
  std::vector<base::Path> visited_, on_stack_, stack_;
  base::Vec<Cycle> cycles_;
};

inline base::Vec<Cycle> reference_cycles(std::span<const base::Path> roots, const TargetMap& graph) {
  ReferenceCycles search(graph);
  for (const base::Path& root : roots) search.visit(root);
  return search.cycles();
}

// Runs `body` on a thread with a stack of `bytes`, the budget a host thread
// may be assumed to have.
using quorlix::test::run_with_stack;

// "p000042" style names, so that byte order is numeric order.
inline std::string numbered(std::string_view prefix, std::size_t i, std::string_view suffix) {
  std::string digits = std::to_string(i);
  return std::string(prefix) + std::string(6 - std::min<std::size_t>(6, digits.size()), '0') + digits +
         std::string(suffix);
}

}  // namespace quorlix::project::graph::support
