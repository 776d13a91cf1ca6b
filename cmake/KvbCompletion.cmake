# Writes the bash completion of one program from what its --help lists (run
# with cmake -P at build time, so the completion follows the help text).
#
#   -DPROGRAM=path -DNAME=kvbfind -DCOMMANDS="catalogue synth" -DTEMPLATE=... -DOUTPUT=...
#
# An option is a help line that starts with blanks and a dash:
#   "  -o, --output FILE  ...", "      --files N  ...", "  -kvbdir DIR  ...".
# A word in capitals after it is its value: DIR completes folders, FILE and
# names ending in .kvb complete files, anything else (N, MASK, DATE) nothing.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${PROGRAM} --help failed (${failed})")
endif()

set(options "")
set(dir_options "")
set(file_options "")
set(value_options "")
string(REPLACE ";" "," help "${help}")
string(REPLACE "\n" ";" lines "${help}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ +(--?[A-Za-z][-A-Za-z0-9]*)(, (--?[A-Za-z][-A-Za-z0-9]*))?( ([A-Z][-A-Za-z0-9.]*))?( |$)")
    continue()
  endif()
  set(names ${CMAKE_MATCH_1} ${CMAKE_MATCH_3})
  set(value "${CMAKE_MATCH_5}")
  list(APPEND options ${names})
  if(value STREQUAL "")
    continue()
  endif()
  if(value STREQUAL "DIR")
    list(APPEND dir_options ${names})
  elseif(value STREQUAL "FILE" OR value MATCHES "\\.kvb$")
    list(APPEND file_options ${names})
  else()
    list(APPEND value_options ${names})
  endif()
endforeach()
if(NOT options)
  message(FATAL_ERROR "${PROGRAM} --help lists no option")
endif()

list(REMOVE_DUPLICATES options)
string(JOIN " " OPTIONS ${options})
# One branch of bash's case per kind of value: "-o|--output) ...".
set(CASES "")
foreach(kind dir file value)
  if(${kind}_options)
    string(JOIN "|" pattern ${${kind}_options})
    if(kind STREQUAL "dir")
      set(action "compopt -o filenames 2>/dev/null\n      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")")
    elseif(kind STREQUAL "file")
      set(action "compopt -o filenames 2>/dev/null\n      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")")
    else()
      set(action ":  # a number, a mask, a date: nothing to offer")
    endif()
    string(APPEND CASES "    ${pattern})\n      ${action}\n      return ;;\n")
  endif()
endforeach()
string(MAKE_C_IDENTIFIER "${NAME}" FUNCTION)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
