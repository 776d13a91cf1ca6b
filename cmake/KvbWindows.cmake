# The Windows builds (mingw-w64 cross builds; see cmake/toolchain-*.cmake).
#
# Debian has no GoogleTest for mingw, so it is built here from the sources
# that libgtest-dev ships. Each test program is one CTest test, run under the
# toolchain's emulator (Wine) when there is one: starting Wine once per test
# case would take minutes.

set(KVB_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
    "GoogleTest sources to build for the Windows targets")
if(NOT EXISTS ${KVB_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${KVB_GTEST_SOURCE_DIR} (install libgtest-dev)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KVB_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Wine keeps its Windows installation in a prefix of this build, made once
# before the first test (wineboot); Wine's own diagnostics are silenced.
set(KVB_WINE_ENVIRONMENT
    "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME wineboot COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
  set_tests_properties(wineboot PROPERTIES FIXTURES_SETUP wine
                                           ENVIRONMENT "${KVB_WINE_ENVIRONMENT}")
endif()

# Under Wine the host's root is drive Z:, so a host path is a Windows path there.
string(REPLACE "/" "\\" kvb_test_tmp "Z:${CMAKE_BINARY_DIR}/testtmp")

function(kvb_windows_test name)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${KVB_WINE_ENVIRONMENT};KVB_TEST_TMP=${kvb_test_tmp}"
    FIXTURES_REQUIRED wine)
endfunction()
