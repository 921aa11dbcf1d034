#!/usr/bin/env python3
"""Generate data/cwl_signatures.json and data/cwl_signatures.deflate.

The table lists command and environment names with the number and kind of
their arguments; completion offers the names. It is built from two public
sources, both taken from Debian 12 packages:

1. The completion word lists of the kile editor (package `kile`,
   usr/share/kile/complete/**/*.cwl). A line such as `\\frac{num}{den}` or
   `\\begin{tabular}{cols}` gives a name; each `{..}` after it counts as a
   required argument and each `[..]` as an optional one, while `(..)` and
   `<..>` groups (picture coordinates, beamer overlays) are passed over
   without counting. When a list gives several forms of one name, the form
   with the fewest optional arguments wins, then the one with the fewest
   arguments, then the smallest in byte order; so `\\cite{key}` beats
   `\\cite[text]{key}`. ConTeXt lists (context-*.cwl) are left out.

2. The user-level definitions in the LaTeX package sources of
   texlive-latex-base, texlive-latex-recommended and texlive-latex-extra
   (.sty, .cls and .dtx files under usr/share/texlive/texmf-dist/tex and
   .../source): \\newcommand, \\renewcommand, \\providecommand,
   \\DeclareRobustCommand, the xparse family (\\NewDocumentCommand and
   relatives), \\newenvironment, \\renewenvironment, \\provideenvironment and
   \\NewDocumentEnvironment with relatives. `[n]` gives n required
   arguments, a default `[..]` after it turns the first into an optional
   one; xparse `m`/`r`/`R`/`v` count as required, `o`/`O` (and `d`/`D` with
   brackets) as optional, all other argument types are passed over. A name
   defined with different argument lists takes the list most files agree
   on, then the one with the fewest optional arguments, then the fewest
   arguments, then the smallest in byte order.

Only names of ASCII letters are kept for commands (no `@` internals, no
expl3 names with `_` or `:`, no digits); environment names are ASCII letters
with an optional trailing `*`. Starred command forms are not separate names.

Selection: the sources give far more names than the table should hold
(some 25,000 commands), so each argument count is filled up to a fixed
quota (QUOTA_COMMANDS, QUOTA_ENVIRONMENTS), taking names in this order:
names from kile's kernel lists (latex-*.cwl, tex.cwl), then names from its
other lists, then names found only in the package sources; within each of
these, names without optional arguments first, then names that more files
give (kile lists and source files counted together), then byte order.
Names with more arguments than the quotas cover are left out. The quotas
give the table its size and shape: most commands take no argument, and the
counts fall off quickly with more arguments.

The script downloads what it reads with `apt-get download` into a scratch
folder (first argument, default /tmp/quorlix-data-scratch), unpacks it with
`dpkg-deb -x` there, and writes the two files into data/ next to this
folder. Its output depends only on the contents of those packages: every
list is sorted, ties are broken by name, and no date goes into the output.
The build never runs it; the files it writes are committed.
"""

import argparse
import collections
import glob
import json
import os
import re
import subprocess
import sys
import zlib

KILE_PACKAGE = "kile"
LATEX_PACKAGES = [
    "texlive-latex-base",
    "texlive-latex-recommended",
    "texlive-latex-extra",
]

# Target number of entries per argument count (index = number of arguments).
QUOTA_COMMANDS = [6572, 2489, 1011, 412, 140, 44, 14, 5, 5, 5, 2]
QUOTA_ENVIRONMENTS = [193, 56, 6, 1]

COMMAND_NAME = re.compile(r"[A-Za-z]+\Z")
ENVIRONMENT_NAME = re.compile(r"[A-Za-z]+\*?\Z")

REQ = "req"
OPT = "opt"


# ---------------------------------------------------------------- packages


def fetch_and_unpack(scratch, packages):
    """Download each package's .deb into scratch/debs (unless one is there
    already) and unpack it into scratch/root/<package>. Returns the unpacked
    roots and the package versions, both keyed by package name."""
    debs = os.path.join(scratch, "debs")
    os.makedirs(debs, exist_ok=True)
    missing = [p for p in packages if not find_deb(debs, p)]
    if missing:
        subprocess.run(["apt-get", "download", *missing], cwd=debs, check=True)
    roots, versions = {}, {}
    for p in packages:
        deb = find_deb(debs, p)
        if deb is None:
            sys.exit(f"apt-get download gave no .deb for {p}")
        root = os.path.join(scratch, "root", p)
        stamp = os.path.join(root, ".unpacked-from")
        if not (os.path.exists(stamp) and open(stamp).read() == deb):
            subprocess.run(["rm", "-rf", root], check=True)
            os.makedirs(root)
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
            with open(stamp, "w") as f:
                f.write(deb)
        roots[p] = root
        versions[p] = subprocess.run(
            ["dpkg-deb", "-f", deb, "Version"],
            check=True, capture_output=True, text=True).stdout.strip()
    return roots, versions


def find_deb(folder, package):
    found = sorted(glob.glob(os.path.join(folder, glob.escape(package) + "_*.deb")))
    return found[-1] if found else None


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


# ---------------------------------------------------------------- kile lists


def skip_group(text, i, open_ch, close_ch):
    """Index after the balanced group that opens at text[i], or None."""
    depth = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == open_ch:
            depth += 1
        elif c == close_ch:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return None


def cwl_args(text, i):
    """Arguments of a cwl line from text[i] on: braces and brackets count,
    parentheses and angle brackets are passed over, anything else ends.
    None for a starred form written after an overlay (`\\section<..>*{..}`)."""
    args = []
    pairs = {"{": "}", "[": "]", "(": ")", "<": ">"}
    while i < len(text) and text[i] in pairs:
        j = skip_group(text, i, text[i], pairs[text[i]])
        if j is None:
            break
        if text[i] == "{":
            args.append(REQ)
        elif text[i] == "[":
            args.append(OPT)
        i = j
    if i < len(text) and text[i] == "*":
        return None
    return args


def form_key(args):
    return (args.count(OPT), len(args), args)


def read_kile(root):
    """Command and environment forms from kile's completion lists:
    name -> list of argument lists, one per form, and name -> the lists
    that give it."""
    commands = collections.defaultdict(list)
    environments = collections.defaultdict(list)
    command_lists = collections.defaultdict(set)
    environment_lists = collections.defaultdict(set)
    base = os.path.join(root, "usr/share/kile/complete")
    files = sorted(glob.glob(os.path.join(base, "**", "*.cwl"), recursive=True))
    used = []
    for path in files:
        if os.path.basename(path).startswith("context-"):
            continue
        list_name = os.path.relpath(path, base)
        used.append(list_name)
        for line in read_text(path).splitlines():
            line = line.rstrip()
            m = re.match(r"\\([A-Za-z@_:]+)", line)
            if not m:
                continue
            name, i = m.group(1), m.end()
            if name == "begin":
                e = re.match(r"\{([^{}]*)\}", line[i:])
                if not e:
                    continue
                env = e.group(1)
                args = cwl_args(line, i + e.end())
                if ENVIRONMENT_NAME.match(env) and args is not None:
                    environments[env].append(args)
                    environment_lists[env].add(list_name)
                continue
            if name == "end":
                continue
            # A star, a digit or another odd character right after the name
            # means this is not the plain command.
            if i < len(line) and line[i] not in "{[(< \t#":
                continue
            args = cwl_args(line, i)
            if COMMAND_NAME.match(name) and args is not None:
                commands[name].append(args)
                command_lists[name].add(list_name)
    return commands, command_lists, environments, environment_lists, used


# ---------------------------------------------------------------- package sources


def strip_comments(line):
    """The line up to its first unescaped %."""
    i = 0
    while True:
        j = line.find("%", i)
        if j < 0:
            return line
        k = j - 1
        backslashes = 0
        while k >= 0 and line[k] == "\\":
            backslashes += 1
            k -= 1
        if backslashes % 2 == 0:
            return line[:j]
        i = j + 1


def code_text(path):
    """The code of a source file with comments removed. In a .dtx only the
    lines that are not documentation count; guard prefixes such as
    `%<package>` are dropped."""
    out = []
    dtx = path.endswith(".dtx")
    for line in read_text(path).splitlines():
        if dtx and line.startswith("%"):
            g = re.match(r"%<[^>]*>", line)
            if not g:
                continue
            line = line[g.end():]
        out.append(strip_comments(line))
    return "\n".join(out)


LATEX_DEFINE = re.compile(
    r"\\(newcommand|renewcommand|providecommand|DeclareRobustCommand)(?![A-Za-z@])"
    r"\s*\*?\s*(?:\{\s*\\([A-Za-z@_:]+)\s*\}|\\([A-Za-z@_:]+))")
XPARSE_DEFINE = re.compile(
    r"\\(NewDocumentCommand|RenewDocumentCommand|ProvideDocumentCommand|"
    r"DeclareDocumentCommand|NewExpandableDocumentCommand|"
    r"RenewExpandableDocumentCommand|ProvideExpandableDocumentCommand|"
    r"DeclareExpandableDocumentCommand)(?![A-Za-z@])"
    r"\s*(?:\{\s*\\([A-Za-z@_:]+)\s*\}|\\([A-Za-z@_:]+))")
LATEX_ENV = re.compile(
    r"\\(newenvironment|renewenvironment|provideenvironment)(?![A-Za-z@])"
    r"\s*\*?\s*\{([^{}\\#]*)\}")
XPARSE_ENV = re.compile(
    r"\\(NewDocumentEnvironment|RenewDocumentEnvironment|"
    r"ProvideDocumentEnvironment|DeclareDocumentEnvironment)(?![A-Za-z@])"
    r"\s*\{([^{}\\#]*)\}")


def latex_args(text, i):
    """Arguments of a LaTeX2e definition whose `[n][default]` may start at
    text[i]; None when the count is not a plain number from 0 to 9."""
    m = re.match(r"\s*\[\s*(\d+)\s*\]", text[i:])
    if not m:
        return []
    n = int(m.group(1))
    if n > 9:
        return None
    args = [REQ] * n
    rest = i + m.end()
    d = re.match(r"\s*\[", text[rest:])
    if d and n > 0:
        args[0] = OPT
    return args


def xparse_args(text, i):
    """Arguments read from the xparse specification `{..}` at text[i]."""
    m = re.match(r"\s*\{", text[i:])
    if not m:
        return None
    start = i + m.end() - 1
    end = skip_group(text, start, "{", "}")
    if end is None:
        return None
    spec = text[start + 1:end - 1]
    args = []
    j = 0
    while j < len(spec):
        c = spec[j]
        j += 1
        if c in " \t\n+!":
            continue
        if c == ">":  # argument processor: >{...}
            if j < len(spec) and spec[j] == "{":
                k = skip_group(spec, j, "{", "}")
                if k is None:
                    return None
                j = k
            continue
        if c in "mv":
            args.append(REQ)
        elif c == "o":
            args.append(OPT)
        elif c == "O":
            args.append(OPT)
            j = skip_braced(spec, j)
        elif c in "dr":
            delims = spec[j:j + 2]
            j += 2
            if delims == "[]":
                args.append(OPT if c == "d" else REQ)
        elif c in "DR":
            delims = spec[j:j + 2]
            j = skip_braced(spec, j + 2)
            if delims == "[]":
                args.append(OPT if c == "D" else REQ)
        elif c in "tl":
            j += 1 if c == "t" else 0
        elif c in "s b":
            continue
        elif c in "uEeG":
            j = skip_braced(spec, j)
            if c == "E":
                j = skip_braced(spec, j)
        elif c == "g":
            continue
        else:
            return None
        if j is None:
            return None
    return args


def skip_braced(spec, j):
    while j < len(spec) and spec[j] in " \t\n":
        j += 1
    if j < len(spec) and spec[j] == "{":
        return skip_group(spec, j, "{", "}")
    return j + 1 if j < len(spec) else j


def read_sources(roots):
    """Definitions in the package sources:
    name -> {file stem -> list of argument lists}."""
    commands = collections.defaultdict(lambda: collections.defaultdict(list))
    environments = collections.defaultdict(lambda: collections.defaultdict(list))
    files = []
    for root in roots:
        for sub in ("tex", "source"):
            base = os.path.join(root, "usr/share/texlive/texmf-dist", sub)
            for dirpath, _, names in os.walk(base):
                for n in names:
                    if n.endswith((".sty", ".cls", ".dtx")):
                        files.append(os.path.join(dirpath, n))
    files.sort()
    for path in files:
        stem = os.path.splitext(os.path.basename(path))[0]
        text = code_text(path)
        for m in LATEX_DEFINE.finditer(text):
            name = m.group(2) or m.group(3)
            args = latex_args(text, m.end())
            if args is not None and COMMAND_NAME.match(name):
                commands[name][stem].append(args)
        for m in XPARSE_DEFINE.finditer(text):
            name = m.group(2) or m.group(3)
            args = xparse_args(text, m.end())
            if args is not None and COMMAND_NAME.match(name):
                commands[name][stem].append(args)
        for m in LATEX_ENV.finditer(text):
            name = m.group(2).strip()
            args = latex_args(text, m.end())
            if args is not None and ENVIRONMENT_NAME.match(name):
                environments[name][stem].append(args)
        for m in XPARSE_ENV.finditer(text):
            name = m.group(2).strip()
            args = xparse_args(text, m.end())
            if args is not None and ENVIRONMENT_NAME.match(name):
                environments[name][stem].append(args)
    return commands, environments, len(files)


# ---------------------------------------------------------------- selection


def is_kernel_list(list_name):
    """kile's lists of the LaTeX kernel and of plain TeX, as against those
    of single packages and classes."""
    base = os.path.basename(list_name)
    return base.startswith("latex-") or base == "tex.cwl"


def kile_choice(forms):
    return min(forms, key=form_key)


def source_choice(per_file):
    """The argument list most files agree on, then the fewest optional
    arguments, fewest arguments, byte order."""
    votes = collections.Counter()
    for forms in per_file.values():
        for args in {tuple(a) for a in forms}:
            votes[args] += 1
    best = min(votes, key=lambda a: (-votes[a], a.count(OPT), len(a), a))
    return list(best)


def select(kile, kile_lists, sources, quota):
    """Fill each argument count up to its quota: names from kile's kernel
    lists first, then those from its other lists, then the rest; within
    each, names without optional arguments, then names that more files give
    (kile lists and source files together), then byte order. Names with
    more arguments than the quota covers are left out."""
    candidates = []
    for name in set(kile) | set(sources):
        if name in kile:
            args = kile_choice(kile[name])
            tier = 0 if any(is_kernel_list(f) for f in kile_lists[name]) else 1
        else:
            args = source_choice(sources[name])
            tier = 2
        files = len(kile_lists.get(name, ())) + len(sources.get(name, ()))
        candidates.append((tier, OPT in args, -files, sort_key(name), name, args))
    candidates.sort()
    chosen = {}
    filled = collections.Counter()
    for *_, name, args in candidates:
        n = len(args)
        if n >= len(quota) or filled[n] >= quota[n]:
            continue
        chosen[name] = args
        filled[n] += 1
    return chosen


# ---------------------------------------------------------------- output


def entry_json(args):
    if not args:
        return "{}"
    return '{"args": [' + ", ".join(f'"{a}"' for a in args) + "]}"


def sort_key(name):
    return name.encode("utf-8")


def render(comment, commands, environments):
    """One entry a line, keys in byte order."""
    lines = ["{", '  "_comment": ' + json.dumps(comment, ensure_ascii=False) + ","]
    for key, table, last in (("commands", commands, False),
                             ("environments", environments, True)):
        lines.append(f'  "{key}": {{')
        names = sorted(table, key=sort_key)
        for k, name in enumerate(names):
            sep = "," if k + 1 < len(names) else ""
            lines.append("    " + json.dumps(name) + ": " + entry_json(table[name]) + sep)
        lines.append("  }" + ("" if last else ","))
    lines.append("}")
    return "\n".join(lines) + "\n"


def distribution(table, width):
    counts = [0] * width
    for args in table.values():
        counts[min(len(args), width - 1)] += 1
    return counts


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("scratch", nargs="?", default="/tmp/quorlix-data-scratch",
                    help="folder for the downloaded and unpacked packages")
    ap.add_argument("--out", default=os.path.join(here, "..", "data"),
                    help="folder that receives the two files")
    opts = ap.parse_args()

    scratch = os.path.abspath(opts.scratch)
    roots, versions = fetch_and_unpack(scratch, [KILE_PACKAGE, *LATEX_PACKAGES])

    kile_cmds, kile_cmd_lists, kile_envs, kile_env_lists, _ = read_kile(roots[KILE_PACKAGE])
    src_cmds, src_envs, _ = read_sources([roots[p] for p in LATEX_PACKAGES])

    commands = select(kile_cmds, kile_cmd_lists, src_cmds, QUOTA_COMMANDS)
    environments = select(kile_envs, kile_env_lists, src_envs, QUOTA_ENVIRONMENTS)

    sources = ", ".join(f"{p} {versions[p]}" for p in [KILE_PACKAGE, *LATEX_PACKAGES])
    comment = (
        "Generated by tools/gen_cwl_signatures.py; do not edit. Command and "
        "environment names with their arguments ({..} req, [..] opt), for "
        "completion. Names come from the completion word lists of the kile "
        "editor and from the \\newcommand, \\NewDocumentCommand, "
        "\\newenvironment and related definitions in the package sources of "
        "TeX Live's LaTeX base, recommended and extra collections; user-level "
        "names only (ASCII letters; environments may end in *). Each argument "
        "count is filled up to a fixed quota: names from kile's kernel lists "
        "first, then from its other lists, then from the package sources; "
        "within these, names without optional arguments first, then names "
        "given by more files, then byte order. Debian 12 packages: "
        + sources + ".")

    text = render(comment, commands, environments)
    data = text.encode("utf-8")
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = co.compress(data) + co.flush()

    out = os.path.abspath(opts.out)
    with open(os.path.join(out, "cwl_signatures.json"), "wb") as f:
        f.write(data)
    with open(os.path.join(out, "cwl_signatures.deflate"), "wb") as f:
        f.write(packed)

    args_total = sum(len(a) for a in commands.values()) + sum(len(a) for a in environments.values())
    opt_total = sum(a.count(OPT) for a in commands.values()) + sum(a.count(OPT) for a in environments.values())
    print(f"kile: {len(kile_cmds)} commands, {len(kile_envs)} environments")
    print(f"sources: {len(src_cmds)} commands, {len(src_envs)} environments")
    print(f"commands: {len(commands)} by args {distribution(commands, 11)}")
    print(f"environments: {len(environments)} by args {distribution(environments, 4)}")
    print(f"arguments: {args_total}, opt: {opt_total}")
    print(f"json: {len(data)} bytes, deflate: {len(packed)} bytes")


if __name__ == "__main__":
    main()
