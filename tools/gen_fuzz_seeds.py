#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets, deterministically.

    gen_fuzz_seeds.py OUTDIR

OUTDIR/lex holds UTF-8 texts, OUTDIR/parse the same texts as UTF-16LE code
units (and a few that must be refused: unpaired surrogates, an odd byte
count), OUTDIR/complete a four-byte little-endian cursor offset followed by a
text as UTF-16LE, OUTDIR/bib BibTeX texts as bytes (some not UTF-8). OUTDIR/NAME.list names the files of each corpus, separated by
commas, for libFuzzer's -seed_inputs=@FILE.
Every text is written here by hand: small LaTeX that reaches one construct of
the lexer or the grammar each, and a few documents that mix them.
"""
import os
import shutil
import struct
import sys

SNIPPETS = [
    # commands, groups and arguments
    r"\section{Intro} text",
    r"\foo[opt]{arg}{arg2}",
    r"\foo [a] {b} % comment",
    r"\\ \\* \\[2pt] \\*[1ex]",
    r"{a {b {c}}} }{",
    r"\newcommand{\x}[2][d]{#1 #2}",
    r"\def\a#1#2{#1}\let\b=\a \edef\c{\a}",
    r"\NewDocumentCommand{\foo}{m o}{x}",
    r"\renewcommand*\path[1]{#1}\path{a%b}",
    r"\makeatletter\@foo\makeatother\@foo",
    r"\catcode`\%=12 \catcode`{=1 \char`\\",
    r"{\catcode`{=1 x}",
    r"a~b & c # d ^ e _ f",
    "\\\u00e9 \\\u00e9t\u00e9 \\",
    "\\",
    # paragraphs, comments, trivia
    "para one\n\npara two\n \n\t\npara three",
    "% leading\n% comments\n\\section{A}",
    "a % c\r\nb\rc\n\rd",
    "  \t  \n\n\n   ",
    "a\fb\vc",
    # environments
    "\\begin{itemize}\n\\item a\n\\item[b] c\n\\end{itemize}",
    "\\begin{document}\\begin{figure}[h]\\centering x\\end{figure}\\end{document}",
    "\\begin{a}\\begin{b}\\end{a}\\end{b}",
    "\\end{x} \\begin{y}",
    "\\begin {  spaced } x \\end{spaced}",
    "\\begin{tabular}{|l|c|}a & b \\\\ \\hline\\end{tabular}",
    # math
    "$a^2_b$ $$x$$ \\(y\\) \\[z\\]",
    "$\\left( x \\right) \\left. \\frac{a}{b} \\right|$",
    "$\\left\\{ a \\middle| b \\right\\}$",
    "\\begin{equation} a = b \\label{eq} \\end{equation}",
    "\\begin{align*} a &= b \\\\ c &\\le d \\end{align*}",
    "$a_{i_j}^{k^l} x'' \\sum_{i=0}^n$",
    "$a+b-c=d<e>f$ $x:=y$",
    "$ unclosed", "$$ unclosed", "\\[ unclosed", "\\( unclosed",
    "$a $$ b$",
    "$\\text{a $b$ c}$",
    # verbatim
    "\\verb|a}b| \\verb*|a b| \\verb|open\nx",
    "\\verb",
    "\\begin{verbatim}\nx}{\\end{verb}\n\\end{verbatim}",
    "\\begin{verbatim}abc",
    "\\begin{lstlisting}[language=C]\nint x;\n\\end{lstlisting}",
    "\\begin{minted}{tex}\n\\foo\n\\end{minted}",
    "\\lstinline|x{| \\lstinline[style=a]{x} \\url{a%b} \\path|x|",
    "\\begin{macro}{\\foo} \\begin{macro}|\\foo| \\begin{macro}!\\foo",
    "\\begin{comment} ignored \\end{comment}",
    # short verbatim
    "\\MakeShortVerb{\\+} a+b+ c \\DeleteShortVerb{\\+} a+b",
    "\\MakeShortVerb*{\\|} |x| \\string|y|",
    "\\documentclass[a4paper]{ ltxdoc } |\\foo| \\left| x",
    "\\documentclass{article}\\usepackage[utf8]{inputenc}\\usepackage{amsmath,tikz}",
    # expl3
    "\\ExplSyntaxOn \\cs_new:Npn \\foo_bar:n #1 { a_b } \\ExplSyntaxOff a_b",
    "\\ProvidesExplPackage{x}{2020}{1}{d} \\tl_set:Nn \\l_tmpa_tl { x }",
    "\\ExplSyntaxOnce \\_ \\:",
    # documented sources
    "% \\iffalse\n%<*driver>\n\\documentclass{ltxdoc}\n%</driver>\n% \\fi\n",
    "%    \\begin{macrocode}\n\\def\\@x{y}\n%    \\end{macrocode}\n% text ^^A note\n",
    "  %\\begin{macrocode*}\r\n\\@a\r\n%\\end{macrocode}\r\n",
    "% |\\foo| \\DescribeMacro{\\x}\n%<x>\\foo\n%<unclosed\n",
    "%    \\begin{macrocode} x\n",
    # definitions that make things verbatim
    "\\newenvironment{myverb}{\\verbatim}{\\endverbatim}\n\\begin{myverb}\n}{\n\\end{myverb}",
    "\\newcommand{\\myurl}{\\begingroup\\catcode`\\%=12\\x}\\myurl{a%b}",
    "\\DefineVerbatimEnvironment{code}{Verbatim}{}\n\\begin{code}\n%x\n\\end{code}",
    # multi-byte text
    "Gr\u00fc\u00dfe \u2014 \u00e9t\u00e9 \U0001D11E \u4e2d\u6587 \u0645\u0631\u062d\u0628\u0627",
    "$\u03b1 + \u03b2$ \\\u00fc{x} \U0001F600",
    # references, citations, colours, packages: what completion looks at
    "\\label{sec:a} \\ref{sec:a} \\eqref{} \\cite{knuth,lamport} \\nocite{*}",
    "\\definecolor{mine}{RGB}{1,2,3} \\color{mine} \\textcolor{red}{x}",
    "\\usetikzlibrary{arrows,calc} \\usepgflibrary{shapes}",
    "\\newglossaryentry{g}{name=x} \\gls{g} \\newacronym{a}{A}{Aa}",
    "\\DeclareOption{draft}{} \\ProcessOptions \\NeedsTeXFormat{LaTeX2e}[2020/01/01]",
]

DOCUMENT = r"""\documentclass[11pt]{article}
\usepackage{amsmath}
% preamble comment
\newcommand{\R}{\mathbb{R}}
\begin{document}
\section{Start}\label{sec:start}
Text with $x \in \R$ and \emph{emphasis}.\\
\begin{itemize}
  \item One \verb|v{| and \ref{sec:start}.
  \item[b] Two \cite{key}
\end{itemize}
\[ \left( \sum_{i=1}^{n} a_i \right)^2 \]
\begin{verbatim}
raw } text
\end{verbatim}
\end{document}
"""

DTX = r"""% \iffalse meta-comment
%<*driver>
\documentclass{ltxdoc}
\begin{document}\DocInput{x.dtx}\end{document}
%</driver>
% \fi
% \begin{macro}{\x}
% Use |\x| here. ^^A remark
%    \begin{macrocode}
\def\x{\@y}
\makeatother\@z
%    \end{macrocode}
% \end{macro}
"""

PACKAGE = r"""\NeedsTeXFormat{LaTeX2e}
\ProvidesPackage{demo}[2024/01/01 v1.0]
\RequirePackage{kvoptions}
\DeclareOption*{\PassOptionsToPackage{\CurrentOption}{base}}
\ProcessOptions\relax
\def\demo@x#1{\expandafter\demo@y\csname#1\endcsname}
\endinput
"""

# BibTeX: entries, fields and values of every form, the entry kinds, and
# text that breaks off or is not UTF-8.
BIB_SNIPPETS = [
    rb"@article{knuth84, author = {Donald E. Knuth}, title = {The {\TeX}book}, year = 1984}",
    rb'@Book(lamport, title = "{LaTeX}: a document preparation system", year = "1994")',
    b'@string{acm = "ACM"} @STRING{ Tug = {TUGboat} }\n@misc{m, publisher = acm # " Press", journal = tug}',
    rb'@preamble{ "\newcommand{\noop}[1]{}" # "x" }',
    b"@comment{ anything {nested {braces}} here } trailing junk }",
    b"@Comment(a}b@c)",
    b"% a comment line\n@misc{k, month = jan, note = FEB # mar, year = 2020}",
    b'@misc{k, a = {x} b = {y}, c = "q}", d = 1 # }',
    b"@article{title = {no key}} @article{key title = {no comma}}",
    b"@{x} @ @2020{k} @misc k @misc{k, =} @misc{k, a} @misc{k, a = }",
    b"@string{a = 1, b = 2} @string{ = x} @string{}",
    b"@misc{k, a = {unclosed",
    b'@misc{k, a = "unclosed',
    b"@comment{unclosed",
    b"@misc{Key1} @misc{key1} @misc{KEY1} @misc{k} @misc{k}",
    b"@misc{\xc4\xb0, title = \xce\xa3\xce\xa3} @misc{i\xcc\x87}",
    b"@misc{M\xc3\xbcller:2020, author = {M\xc3\xbcller, J\xc3\xb6rg}}",
    b"@misc{\xff\xfeAB, a = \xc3X} @string{\xc3\x84\xc3 = 1} @misc{\xff\xfeab, b = \xc3\xa4\xc3}",
    b"@misc{k,\r\n  a = b\r\n}\r\n\n\r",
    b'@@@@{{{{}}}}""##==,,(())',
    b"",
]

# (text, cursor) pairs for completion: the cursor is a UTF-16 offset.
def completion_cases(texts):
    cases = []
    for probe in [r"\sec", r"\begin{ite", r"\end{", r"\ref{sec:", r"\usepackage{ams",
                  r"\documentclass{art", r"\color{re", r"\usetikzlibrary{ar",
                  r"\cite{", r"\gls{", r"\includegraphics[width=", r"\begin{figure}[",
                  "\\label{a}\\ref{", "$\\al", "\\definecolor{x}{", "\\\u00e9"]:
        cases.append((probe, len(probe.encode("utf-16-le")) // 2))
    for text in texts:
        units = len(text.encode("utf-16-le")) // 2
        for cursor in sorted({0, units // 3, units // 2, units}):
            cases.append((text, cursor))
    cases.append(("\U0001D11E", 1))        # between the units of a pair
    cases.append((r"\sec", 1000))          # past the end
    cases.append(("", 0))
    return cases


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_fuzz_seeds.py OUTDIR")
    out = sys.argv[1]
    texts = SNIPPETS + [DOCUMENT, DTX, PACKAGE, DOCUMENT.replace("\n", "\r\n"), ""]
    for name in ("lex", "parse", "complete", "bib"):
        shutil.rmtree(os.path.join(out, name), ignore_errors=True)
        os.makedirs(os.path.join(out, name))
    files = {"lex": [], "parse": [], "complete": [], "bib": []}

    def add(corpus, index, data):
        path = os.path.join(out, corpus, "%03d" % index)
        write(path, data)
        files[corpus].append(path)

    for i, text in enumerate(texts):
        add("lex", i, text.encode("utf-8"))
        add("parse", i, text.encode("utf-16-le"))
    refused = [
        b"\x00\xd8",                  # a lone high surrogate
        b"a\x00\x00\xdcb\x00",        # a low surrogate with no high one before it
        b"a\x00\x00\xd8b\x00",        # a high surrogate before an ordinary unit
        b"\\\x00v\x00e\x00r\x00b\x00|\x00",  # a valid text with an odd last byte
        b"\x34\xd8\x1e\xdd",          # a valid pair
    ]
    for k, data in enumerate(refused):
        add("parse", len(texts) + k, data[:-1] if k == 3 else data)
    for i, data in enumerate(BIB_SNIPPETS):
        add("bib", i, data)
    for i, (text, cursor) in enumerate(completion_cases(texts)):
        add("complete", i, struct.pack("<I", cursor) + text.encode("utf-16-le"))
    for name, paths in files.items():
        with open(os.path.join(out, name + ".list"), "w") as f:
            f.write(",".join(paths))


if __name__ == "__main__":
    main()
