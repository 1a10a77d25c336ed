# Builds a binary file into a program as a constant byte array.
#
#   mx7_embed_binary(TARGET <target> SYMBOL <name> FILE <path> [SIZE <bytes>])
#
# generates a source file at build time that defines
#   extern const unsigned char <name>[];   // the bytes of the file
#   extern const std::size_t <name>Size;   // their number
# and adds it to <target>. With SIZE the file's size is checked when CMake configures.
# The same file runs in script mode (cmake -P) to write the generated source.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: INPUT, OUTPUT and SYMBOL come from -D definitions.
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  set(bytes "0")
  if(byte_count GREATER 0)
    # 16 bytes per line
    set(lines "")
    set(position 0)
    while(position LESS hex_length)
      string(SUBSTRING "${hex}" ${position} 32 chunk)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," chunk "${chunk}")
      string(APPEND lines "${chunk}\n    ")
      math(EXPR position "${position} + 32")
    endwhile()
    set(bytes "${lines}")
  endif()
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT} at build time; do not edit.\n"
    "#include <cstddef>\n\n"
    "extern const unsigned char ${SYMBOL}[] = {\n    ${bytes}\n};\n"
    "extern const std::size_t ${SYMBOL}Size = ${byte_count};\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

function(mx7_embed_binary)
  cmake_parse_arguments(EMBED "" "TARGET;SYMBOL;FILE;SIZE" "" ${ARGN})
  if(NOT EMBED_TARGET OR NOT EMBED_SYMBOL OR NOT EMBED_FILE)
    message(FATAL_ERROR "mx7_embed_binary needs TARGET, SYMBOL and FILE")
  endif()
  if(NOT EXISTS "${EMBED_FILE}")
    message(FATAL_ERROR "mx7_embed_binary: ${EMBED_FILE} does not exist")
  endif()
  if(DEFINED EMBED_SIZE)
    file(SIZE "${EMBED_FILE}" actual_size)
    if(NOT actual_size EQUAL EMBED_SIZE)
      message(FATAL_ERROR
        "mx7_embed_binary: ${EMBED_FILE} holds ${actual_size} bytes, ${EMBED_SIZE} expected")
    endif()
  endif()
  # Re-run the configure step when the file changes, so that the size check sees it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${EMBED_FILE}")

  set(script "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${EMBED_SYMBOL}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${EMBED_FILE} -DOUTPUT=${output} -DSYMBOL=${EMBED_SYMBOL}
            -P "${script}"
    DEPENDS "${EMBED_FILE}" "${script}"
    COMMENT "Embedding ${EMBED_FILE}"
    VERBATIM)
  target_sources(${EMBED_TARGET} PRIVATE "${output}")
endfunction()
