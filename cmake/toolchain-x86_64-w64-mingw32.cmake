# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# which GoogleTest builds with).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthread) linked in, so the
# programs run anywhere, Wine included, without its DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The test programs run under Wine where it is installed (Debian keeps the
# 64-bit loader out of PATH).
find_program(KVB_WINE64 NAMES wine64 PATHS /usr/lib/wine)
if(KVB_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVB_WINE64})
endif()
