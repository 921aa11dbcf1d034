# Built-in data files are compiled into the library: the library reads no
# file at run time. Each file becomes a symbol pair quorlix_data_<name> and
# quorlix_data_<name>_end through the assembler's .incbin.
set(QUORLIX_EMBEDDED_SOURCES "")

function(quorlix_embed name file)
  set(asm ${PROJECT_BINARY_DIR}/embedded/${name}.S)
  file(WRITE ${asm}.in
    "    .section .rodata.quorlix_data_${name},\"a\"\n"
    "    .global quorlix_data_${name}\n"
    "    .hidden quorlix_data_${name}\n"
    "    .global quorlix_data_${name}_end\n"
    "    .hidden quorlix_data_${name}_end\n"
    "    .balign 16\n"
    "quorlix_data_${name}:\n"
    "    .incbin \"${file}\"\n"
    "quorlix_data_${name}_end:\n"
    "    .byte 0\n"
    "    .section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  set(QUORLIX_EMBEDDED_SOURCES ${QUORLIX_EMBEDDED_SOURCES} ${asm} PARENT_SCOPE)
endfunction()

foreach(entry IN ITEMS
    "signatures_json:data/signatures.json"
    "cwl_signatures_deflate:data/cwl_signatures.deflate"
    "arg_enums_json:data/arg_enums.json"
    "colors_json:data/colors.json"
    "tikz_libraries_json:data/tikz_libraries.json"
    "class_names_txt:data/class_names.txt"
    "package_names_txt:data/package_names.txt")
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 path)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
    message(FATAL_ERROR "built-in data file ${path} is missing")
  endif()
  quorlix_embed(${name} ${PROJECT_SOURCE_DIR}/${path})
endforeach()
