# Runs the project host on the sample project, with an edit, and checks the
# findings the sample is written to produce.
#   cmake -DHOST=... -DFOLDER=... -P check_project_report.cmake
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
message(STATUS "project report: ok")
