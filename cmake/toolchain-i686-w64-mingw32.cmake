# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (posix thread model,
# which GoogleTest builds with).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthread) linked in, so the
# programs run anywhere, Wine included, without its DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# No emulator: Debian's 64-bit Wine cannot run 32-bit programs, so this build
# is compiled and linked but its tests are not run here.
