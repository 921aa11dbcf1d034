#!/usr/bin/env python3
"""Splits the time spent in quorlix_parse_utf16 into its phases, from a perf
profile with call stacks:

    perf record -g -o perf.data build/prof/tools/quorlix_realdocs --no-fork [FOLDER]
    perf script -i perf.data | tools/phase_profile.py

(build/prof: a release build with -g -fno-omit-frame-pointer.) Each sample
whose stack passes through quorlix_parse_utf16 is put in the phase of the
innermost phase function on its stack.
"""
import collections
import sys

# Innermost match wins; the names are those of the functions that start
# each phase, without their namespaces.
PHASES = [
    ("conversion", ("utf16_to_utf8", "utf8_length_of_utf16")),
    ("lexing", ("lex", "lex_with_offsets", "lex_into")),
    ("grammar", ("parse_content",)),
    # The grammar drives the tree builder as it parses: the builder's own
    # functions are tree building inside the grammar's time.
    ("tree building", ("build_tree", "GreenBuilder", "intern_token", "intern_node", "new_node",
                       "finish_node", "start_node_at", "extend_node_back", "grow", "finish")),
    ("verbatim definitions", ("collect_verbatim_definitions",)),
    ("flattening", ("build_tree_handle", "flatten_syntax_tree", "build_offset_table")),
]


def function_of(frame):
    # "quorlix::parser::lex+0x1c (/path/dso)" -> "lex"
    name = frame.split(" (", 1)[0].split("+0x", 1)[0]
    return name.rsplit("::", 1)[-1]


def phase_of(stack):
    for frame in stack:  # innermost first
        function = function_of(frame)
        for name, markers in PHASES:
            if function in markers:
                return name
    return "other (argument checks, parse pass set-up, freeing)"


def main():
    counts = collections.Counter()
    stack = []

    def flush():
        if any("quorlix_parse_utf16" in f for f in stack):
            counts[phase_of(stack)] += 1

    for line in sys.stdin:
        if not line.strip():
            flush()
            stack = []
        elif line.startswith((" ", "\t")):
            parts = line.strip().split(None, 1)
            stack.append(parts[1] if len(parts) > 1 else parts[0])
    flush()
    total = sum(counts.values())
    if total == 0:
        sys.exit("no sample inside quorlix_parse_utf16")
    for name, n in counts.most_common():
        print("%-55s %6.1f %%" % (name, 100.0 * n / total))
    print("%-55s %6d" % ("samples", total))


if __name__ == "__main__":
    main()
