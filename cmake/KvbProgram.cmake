# The programs: every program joins with one call,
#
#   kvb_program(TARGET [WINDOW] [SUMMARY text] [COMMANDS word...] [NAME text] [ICON file.svg]
#               [MIMETYPES type...])
#
# which puts it in build/<preset>/bin, installs it and, on Linux, makes and
# installs its manual page (from its --help and --version, by help2man) and
# its bash completion (from its --help), and tests both against the program.
# A WINDOW program also gets a desktop entry (NAME, SUMMARY) and an icon
# (ICON; default app/icons/TARGET.svg, else the project's icon). COMMANDS are
# the words a program takes first, as kvbgen takes "catalogue" or "synth".
# MIMETYPES are the file types a window opens from the file manager (its
# desktop entry names them and passes the files). On Windows every program
# gets a version resource, and a WINDOW also its icon (app/icons/kvbstats.ico)
# and manifest (cmake/program.manifest).
#
# Also here: the version library every program prints --version with
# (kvb_version), and the target kvb_programs, which builds what gets installed.
# Documents under the package's name, not the project's spelling of it.
set(CMAKE_INSTALL_DOCDIR share/doc/kvbstats CACHE PATH "documentation (DATAROOTDIR/doc/kvbstats)")
include(GNUInstallDirs)

set(KVB_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

set(KVB_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
if(WIN32)
  set(KVB_INSTALL_BINDIR .)  # the zip holds the programs side by side
else()
  set(KVB_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
endif()
# cmake --install and the package take what was built, and build nothing more
# (neither the tests nor the benchmarks).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

add_custom_target(kvb_programs)

# ---- Version: the revision is looked up at every build, and only one source
# file is compiled again when it changes.
set(kvb_generated ${CMAKE_BINARY_DIR}/generated)
add_custom_target(kvb_revision
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUTPUT=${kvb_generated}/kvb_revision.h -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_CURRENT_LIST_DIR}/KvbRevision.cmake
  BYPRODUCTS ${kvb_generated}/kvb_revision.h
  VERBATIM)
add_library(kvb_version ${PROJECT_SOURCE_DIR}/app/common/ProgramVersion.cpp)
target_include_directories(kvb_version PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${kvb_generated})
add_dependencies(kvb_version kvb_revision)
# Every program links the version; with it comes what all programs share.
target_link_libraries(kvb_version PUBLIC kvb_common)
kvb_library_warnings(kvb_version)

if(WIN32)
  enable_language(RC)
endif()

# The Windows resources of a program, compiled in an object library of their
# own so that no C++ option reaches the resource compiler.
function(kvb_windows_resources target window description)
  set(RC_NAME ${target})
  set(RC_FILENAME ${target}.exe)
  set(RC_DESCRIPTION ${description})
  set(RC_WINDOW 0)
  if(window)
    set(RC_WINDOW 1)
  endif()
  set(RC_ICON ${PROJECT_SOURCE_DIR}/app/icons/kvbstats.ico)
  set(RC_MANIFEST ${KVB_CMAKE_DIR}/program.manifest)
  # Four numbers, those the project's version leaves out as 0.
  set(numbers)
  foreach(part MAJOR MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${part} STREQUAL "")
      list(APPEND numbers 0)
    else()
      list(APPEND numbers ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  string(JOIN "," RC_VERSION_NUMBERS ${numbers})
  set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  configure_file(${KVB_CMAKE_DIR}/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${kvb_generated}/kvb_revision.h;${RC_ICON};${RC_MANIFEST}")
  add_library(${target}_resources OBJECT ${rc})
  target_include_directories(${target}_resources PRIVATE ${kvb_generated})
  add_dependencies(${target}_resources kvb_revision)
  target_link_libraries(${target} PRIVATE ${target}_resources)
endfunction()

# ---- Manual pages and completions are made by running the programs, so only
# where they run.
set(kvb_host_programs OFF)
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  set(kvb_host_programs ON)
  find_program(KVB_HELP2MAN help2man)
  find_program(KVB_GZIP gzip)
  find_program(KVB_BASH bash)
  if(NOT KVB_HELP2MAN)
    message(STATUS "help2man not found: no manual pages (scripts/setup installs it)")
  endif()
endif()

function(kvb_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOW" "SUMMARY;NAME;ICON" "COMMANDS;MIMETYPES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kvb_program(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KVB_PROGRAM_DIR})
  # For a main() that prints --version itself (a library that parses the
  # options links kvb_version on its own).
  target_link_libraries(${target} PRIVATE kvb_version)
  if(WIN32)
    set(description ${arg_NAME})
    if(NOT description)
      set(description ${arg_SUMMARY})
    endif()
    if(NOT description)
      set(description ${target})
    endif()
    kvb_windows_resources(${target} "${arg_WINDOW}" "${description}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${KVB_INSTALL_BINDIR})
  add_dependencies(kvb_programs ${target})
  if(NOT kvb_host_programs)
    return()
  endif()
  set(program $<TARGET_FILE:${target}>)

  if(KVB_HELP2MAN)
    set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
    set(name_option)
    if(arg_SUMMARY)
      set(name_option --name=${arg_SUMMARY})
    endif()
    set(compress)
    if(KVB_GZIP)
      set(compress COMMAND ${KVB_GZIP} -9nf ${page})
      set(page ${page}.gz)
    endif()
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${KVB_HELP2MAN} --no-info --section=1 ${name_option}
              --output=${CMAKE_BINARY_DIR}/man/${target}.1 ${program}
      ${compress}
      DEPENDS ${target}
      COMMENT "Manual page of ${target}"
      VERBATIM)
    add_custom_target(${target}_man ALL DEPENDS ${page})
    add_dependencies(kvb_programs ${target}_man)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  set(completion ${CMAKE_BINARY_DIR}/completions/${target})
  string(JOIN " " commands ${arg_COMMANDS})
  add_custom_command(OUTPUT ${completion}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DNAME=${target} -DCOMMANDS=${commands}
            -DTEMPLATE=${KVB_CMAKE_DIR}/completion.bash.in -DOUTPUT=${completion}
            -P ${KVB_CMAKE_DIR}/KvbCompletion.cmake
    DEPENDS ${target} ${KVB_CMAKE_DIR}/KvbCompletion.cmake ${KVB_CMAKE_DIR}/completion.bash.in
    COMMENT "Bash completion of ${target}"
    VERBATIM)
  add_custom_target(${target}_completion ALL DEPENDS ${completion})
  add_dependencies(kvb_programs ${target}_completion)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

  if(arg_WINDOW)
    set(icon ${arg_ICON})
    if(NOT icon)
      set(icon ${PROJECT_SOURCE_DIR}/app/icons/${target}.svg)
      if(NOT EXISTS ${icon})
        set(icon ${PROJECT_SOURCE_DIR}/app/icons/kvbstats.svg)
      endif()
    endif()
    set(DESKTOP_EXEC ${target})
    set(DESKTOP_MIME "")
    if(arg_MIMETYPES)
      set(DESKTOP_EXEC "${target} %F")
      string(JOIN ";" mime ${arg_MIMETYPES})
      set(DESKTOP_MIME "\nMimeType=${mime};")
    endif()
    set(DESKTOP_ICON ${target})
    set(DESKTOP_NAME ${arg_NAME})
    if(NOT DESKTOP_NAME)
      set(DESKTOP_NAME ${target})
    endif()
    set(DESKTOP_COMMENT ${arg_SUMMARY})
    configure_file(${KVB_CMAKE_DIR}/program.desktop.in
                   ${CMAKE_BINARY_DIR}/desktop/${target}.desktop @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/desktop/${target}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${target}.svg)
  endif()

  if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
    set(kind console)
    if(arg_WINDOW)
      set(kind window)
    endif()
    add_test(NAME ${target}.conventions
             COMMAND ${KVB_BASH} ${KVB_CMAKE_DIR}/check-program.sh ${program} ${target} ${kind})
    add_test(NAME ${target}.completion
             COMMAND ${KVB_BASH} ${KVB_CMAKE_DIR}/check-completion.sh ${program} ${target}
                     ${completion} ${arg_COMMANDS})
  endif()
endfunction()
