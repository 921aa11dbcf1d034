# Fails unless the dynamic symbol table of LIBRARY defines exactly the seven
# functions of the C interface.
find_program(NM NAMES nm llvm-nm-14 REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    set(symbol ${CMAKE_MATCH_1})
    # The version node itself appears as an absolute symbol.
    if(NOT symbol STREQUAL "QUORLIX_0")
      list(APPEND found ${symbol})
    endif()
  endif()
endforeach()
list(SORT found)
set(expected quorlix_completion_candidates quorlix_completion_free quorlix_parse_utf16
             quorlix_tree_complete quorlix_tree_diagnostics quorlix_tree_free quorlix_tree_nodes)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\n  expected: ${expected}\n  found:    ${found}")
endif()
message(STATUS "exports: ${found}")
