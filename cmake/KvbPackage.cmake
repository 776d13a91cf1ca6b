# What is installed besides the programs (see cmake/KvbProgram.cmake), and
# the Debian package that scripts/package makes of it with CPack.
if(WIN32)
  return()  # the Windows zip is put together by scripts/package
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pages the README leads to, and their pictures, where its links look for them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.kvb" PATTERN "README.md")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvbstats)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KVBstats developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "statistics and search of disc-catalogue data sets")
set(CPACK_PACKAGE_DESCRIPTION
    "Reports statistics about disc-catalogue data sets (.kvb files): files, folders,
discs, sizes and the most common extensions, in a window (kvbstats) or on the
console as reports, JSON or CSV (kvbstats-cli). kvbfind finds which disc holds
a file; kvbgen writes data sets of real folders or synthetic ones.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kvbstats_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Library dependencies are read from the programs themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET kvb_app_qt)
  # Qt finds its platform plugins at run time; no library names them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
