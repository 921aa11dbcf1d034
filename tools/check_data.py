#!/usr/bin/env python3
"""Check the form of the built-in data files in data/.

Catches hand edits and generator changes that the loaders would reject or
that would change what the lexer and completion see: unknown or repeated
keys, argument forms, the entry counts of the hand-curated table, the
inflated form of the compressed table, and the layout of the name lists.
Prints one line per file and exits non-zero on the first problem.
"""

import json
import os
import re
import sys
import zlib

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")

DB_KEYS = {"_comment", "commands", "environments"}
COMMAND_KEYS = {"args", "sectioning", "verbatim", "verbatimDelimited", "rule", "inline"}
ENVIRONMENT_KEYS = {"args", "verbatimBody", "verbatimArg", "math", "code", "align",
                    "noIndent", "list", "block", "outline"}
BOOL_KEYS = (COMMAND_KEYS | ENVIRONMENT_KEYS) - {"args", "sectioning", "outline"}


class Problem(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Problem(message)


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    dup = {k for k in keys if keys.count(k) > 1}
    check(not dup, f"duplicate key {sorted(dup)}")
    return dict(pairs)


def load_json(text):
    return json.loads(text, object_pairs_hook=no_duplicates)


def read(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


def check_arg(arg, where):
    if isinstance(arg, str):
        check(arg in ("req", "opt"), f"{where}: argument {arg!r}")
        return
    check(isinstance(arg, dict), f"{where}: argument {arg!r}")
    check(arg.get("kind") in ("req", "opt"), f"{where}: kind of {arg!r}")
    check(arg.get("content", "opaque") in ("opaque", "prose", "tokenList"),
          f"{where}: content of {arg!r}")


def check_entry(entry, keys, where):
    check(isinstance(entry, dict), f"{where}: not an object")
    extra = set(entry) - keys
    check(not extra, f"{where}: unknown keys {sorted(extra)}")
    if "args" in entry:
        check(isinstance(entry["args"], list), f"{where}: args not a list")
        for a in entry["args"]:
            check_arg(a, where)
    for k in BOOL_KEYS & set(entry):
        check(isinstance(entry[k], bool), f"{where}: {k} not a boolean")
    if "sectioning" in entry:
        s = entry["sectioning"]
        check(s is None or (isinstance(s, int) and not isinstance(s, bool) and 0 <= s <= 255),
              f"{where}: sectioning {s!r}")
    if "outline" in entry:
        check(entry["outline"] in (None, "float", "theorem"), f"{where}: outline")


def check_db(db, name):
    check(isinstance(db, dict), f"{name}: not an object")
    extra = set(db) - DB_KEYS
    check(not extra, f"{name}: unknown keys {sorted(extra)}")
    for cmd, entry in db.get("commands", {}).items():
        check_entry(entry, COMMAND_KEYS, f"{name}: command {cmd}")
    for env, entry in db.get("environments", {}).items():
        check_entry(entry, ENVIRONMENT_KEYS, f"{name}: environment {env}")


def args_of(entry):
    return [a if isinstance(a, str) else (a["kind"], a.get("content", "opaque"))
            for a in entry.get("args", [])]


def check_signatures():
    db = load_json(read("signatures.json").decode("utf-8"))
    check_db(db, "signatures.json")
    check("_comment" not in db, "signatures.json: has a _comment")
    cmds, envs = db["commands"], db["environments"]
    check(len(cmds) == 92, f"signatures.json: {len(cmds)} commands, want 92")
    check(len(envs) == 81, f"signatures.json: {len(envs)} environments, want 81")
    # What the lexer and the grammar rely on.
    verbatim = {n for n, e in cmds.items() if e.get("verbatim")}
    check(verbatim == {"verb", "verb*", "lstinline", "mintinline", "url", "path", "code"},
          f"signatures.json: verbatim commands {sorted(verbatim)}")
    delimited = {n for n, e in cmds.items() if e.get("verbatimDelimited")}
    check(delimited == verbatim - {"path", "code"}, "signatures.json: verbatimDelimited")
    bodies = {n for n, e in envs.items() if e.get("verbatimBody")}
    check(bodies == {"verbatim", "verbatim*", "Verbatim", "Verbatim*", "alltt", "lstlisting",
                     "minted", "oldcomments", "Code", "CodeInput", "CodeOutput", "Sinput",
                     "Soutput", "Scode"}, f"signatures.json: verbatim bodies {sorted(bodies)}")
    varg = {n for n, e in envs.items() if e.get("verbatimArg")}
    check(varg == {"macro", "function", "variable"}, "signatures.json: verbatimArg")
    check(args_of(cmds["verb*"]) == [], "signatures.json: verb* has arguments")
    check(args_of(envs["minted"]) == ["opt", "req"], "signatures.json: minted arguments")
    check(envs["cases"].get("math") and envs["cases"].get("align"), "signatures.json: cases")
    check(cmds["ProcessOptions"] == {"args": []}, "signatures.json: ProcessOptions")
    check(args_of(cmds["cite"]) == ["opt", ("req", "tokenList")], "signatures.json: cite")
    levels = {n: e["sectioning"] for n, e in cmds.items() if "sectioning" in e}
    check(levels == {"part": 0, "chapter": 1, "section": 2, "subsection": 3,
                     "subsubsection": 4, "paragraph": 5, "subparagraph": 6},
          "signatures.json: sectioning levels")
    for n, e in envs.items():
        block = any(e.get(k) for k in ("block", "math", "list", "noIndent"))
        check(block, f"signatures.json: environment {n} would not be a block")
    return f"signatures.json: {len(cmds)} commands, {len(envs)} environments"


def check_cwl():
    text = read("cwl_signatures.json")
    inflated = zlib.decompress(read("cwl_signatures.deflate"), -15)
    check(inflated == text, "cwl_signatures.deflate does not inflate to cwl_signatures.json")
    db = load_json(text.decode("utf-8"))
    check_db(db, "cwl_signatures.json")
    check(isinstance(db.get("_comment"), str), "cwl_signatures.json: _comment")
    for key, pattern in (("commands", r"[A-Za-z]+\Z"), ("environments", r"[A-Za-z]+\*?\Z")):
        table = db[key]
        names = list(table)
        check(names == sorted(names, key=lambda s: s.encode()), f"cwl_signatures.json: {key} order")
        for n, e in table.items():
            check(re.match(pattern, n), f"cwl_signatures.json: name {n!r}")
            check(set(e) <= {"args"}, f"cwl_signatures.json: {n} has flags")
            check(all(isinstance(a, str) for a in e.get("args", [])),
                  f"cwl_signatures.json: {n} has a full argument")
            check(e.get("args", None) != [], f"cwl_signatures.json: {n} has empty args")
    return (f"cwl_signatures.json: {len(db['commands'])} commands, "
            f"{len(db['environments'])} environments, {len(text)} bytes; "
            f"deflate {len(read('cwl_signatures.deflate'))} bytes")


def check_small_tables():
    enums = load_json(read("arg_enums.json").decode("utf-8"))
    check("_comment" not in enums, "arg_enums.json: has a _comment")
    for cmd, per_index in enums.items():
        for index, values in per_index.items():
            check(index.isdigit(), f"arg_enums.json: {cmd} index {index!r}")
            check(isinstance(values, list) and all(isinstance(v, str) for v in values),
                  f"arg_enums.json: {cmd} values")
    colors = load_json(read("colors.json").decode("utf-8"))
    check(len(colors["names"]) == 87 and len(colors["models"]) == 12, "colors.json: counts")
    tikz = load_json(read("tikz_libraries.json").decode("utf-8"))
    check(len(tikz["tikz"]) == 51 and len(tikz["pgf"]) == 27, "tikz_libraries.json: counts")
    return (f"arg_enums.json: {len(enums)} commands; colors.json: 87 names, 12 models; "
            f"tikz_libraries.json: 51 tikz, 27 pgf")


def check_name_list(name):
    raw = read(name)
    text = raw.decode("utf-8")
    check(text.endswith("\n"), f"{name}: last line has no line feed")
    lines = text[:-1].split("\n")
    check(all(l.startswith("#") for l in lines[:3]), f"{name}: header")
    body = lines[3:]
    check(not any(l.startswith("#") for l in body), f"{name}: comment after the header")
    check(body.count("---") == 1, f"{name}: separator")
    cut = body.index("---")
    common, rest = body[:cut], body[cut + 1:]
    for part in (common, rest):
        check(part == sorted(part, key=lambda s: s.encode()), f"{name}: order")
        for n in part:
            check(re.match(r"[A-Za-z0-9._-]+\Z", n), f"{name}: name {n!r}")
    check(len(set(common + rest)) == len(common) + len(rest), f"{name}: duplicates")
    return f"{name}: {len(common) + len(rest)} names, {len(common)} before ---, " \
           f"{len(rest)} after, {len(raw)} bytes"


def main():
    try:
        for line in (check_signatures(), check_cwl(), check_small_tables(),
                     check_name_list("class_names.txt"), check_name_list("package_names.txt")):
            print(line)
    except Problem as p:
        print(f"data check failed: {p}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
