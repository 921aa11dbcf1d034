# Runs the project host on the sample project, with an edit, and checks the
# findings the sample is written to produce; with WORK, also on a small
# project written there that holds what the sample lacks.
#   cmake -DHOST=... -DFOLDER=... [-DWORK=...] -P check_project_report.cmake
execute_process(COMMAND ${HOST} ${FOLDER} --edit chapters/results.tex
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the host failed (${status}):\n${out}\n${err}")
endif()

# Positions are line:column, columns in UTF-8 characters.
set(expected
  "\ndocument main\\.tex\n  includes:\n    chapters/introduction\\.tex\n    chapters/results\\.tex\n"
  "  undefined references:\n    main\\.tex:32:30: sec:discussion\n  unused labels:"
  "\n    main\\.tex:28:8: chap:conclusion\n"
  "  bibliography: refs\\.bib\n  undefined citations:\n    chapters/results\\.tex:25:13: smith2020\n"
  "\n    mymacros\\.sty \\(options: draft final\\)\n"
  "\n    amsmath\\.sty: main\\.tex:7:1\n"
  "\n    report\\.cls: main\\.tex:5:1\n"
  "after appending a comment line to chapters/results\\.tex, [0-9]+ query bodies ran:\n  parsed_document chapters/results\\.tex\n"
  "\nthe report is unchanged\n$")
foreach(pattern IN LISTS expected)
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "missing from the report: ${pattern}\n--- report:\n${out}")
  endif()
endforeach()

# A comment at the end changes no fact: the project-wide queries and the key
# lists are answered from storage, and the other files run nothing.
string(REGEX REPLACE "^.*after appending" "" events "${out}")
foreach(pattern "project_graph" "resolved_labels" "resolved_citations" "file_labels" "main\\.tex"
                "introduction\\.tex")
  if(events MATCHES "${pattern}")
    message(FATAL_ERROR "the edit set off ${pattern}:\n${events}")
  endif()
endforeach()
# Four threads asking the per-file queries first change nothing of the output:
# each body still runs once, and the report is sorted.
execute_process(COMMAND ${HOST} ${FOLDER} --edit chapters/results.tex --threads 4
  OUTPUT_VARIABLE threaded ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT threaded STREQUAL out)
  message(FATAL_ERROR "with four threads (${status}):\n${threaded}\n${err}")
endif()
if(NOT WORK)
  message(STATUS "project report: ok")
  return()
endif()

# Multi-byte characters before a reference (columns count characters: the
# name starts at byte 18 of its line but at character 14), an include of a
# missing file, two files that include each other, a label defined twice, a
# citation whose case differs from the entry's key, an extension in capitals,
# a file that is not UTF-8 and one of another kind.
set(dir ${WORK}/project_report_fixture)
file(REMOVE_RECURSE ${dir})
file(WRITE ${dir}/main.tex [[\documentclass{article}
\begin{document}
\input{b}
\input{missing}
Ünïcödé \ref{fig:é} \ref{dup}
\cite{Knuth84} \cite{nobody}
\label{dup}
\bibliography{lib}
\end{document}
]])
file(WRITE ${dir}/b.tex "\\input{main}\n\\label{dup}\n\\label{lonely}\n")
file(WRITE ${dir}/lib.bib "@book{knuth84, title = {T}}\n")
file(WRITE ${dir}/UPPER.TEX "\\documentclass{article}\n")
string(ASCII 233 e_acute_latin1)
file(WRITE ${dir}/latin1.tex "ab${e_acute_latin1}c\n")
file(WRITE ${dir}/notes.txt "\\documentclass{article}\n")
execute_process(COMMAND ${HOST} ${dir} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the host failed on the fixture (${status}):\n${out}\n${err}")
endif()
set(expected
  "\nskipped latin1\\.tex: not UTF-8 \\(byte 2\\)\n4 files \\(3 LaTeX, 1 BibTeX\\), 2 document roots\n"
  "\ndocument UPPER\\.TEX\n  includes: none\n"
  "\ndocument main\\.tex\n  includes:\n    b\\.tex\n  unresolved includes:\n    main\\.tex:4:1: \\\\input missing\\.tex: not a file of the project\n  include cycles:\n    b\\.tex -> main\\.tex -> b\\.tex\n"
  "  undefined references:\n    main\\.tex:5:14: fig:é\n  unused labels:\n    b\\.tex:3:8: lonely\n"
  "  labels defined more than once:\n    b\\.tex:2:8: dup\n    main\\.tex:7:8: dup\n"
  "  bibliography: lib\\.bib \\([^\n]*\\)\n  undefined citations:\n    main\\.tex:6:22: nobody\n"
  "    article\\.cls: main\\.tex:1:1\n")
foreach(pattern IN LISTS expected)
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "missing from the fixture's report: ${pattern}\n--- report:\n${out}")
  endif()
endforeach()
message(STATUS "project report: ok")
