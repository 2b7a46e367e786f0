# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELL_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triplet of the mingw-w64 tools")
# The POSIX thread model: its C++ library has std::mutex and std::thread,
# which GoogleTest needs; -static links its thread library in.
find_program(QUELL_MINGW_CXX NAMES ${QUELL_MINGW_PREFIX}-g++-posix ${QUELL_MINGW_PREFIX}-g++ REQUIRED)
find_program(QUELL_MINGW_CC NAMES ${QUELL_MINGW_PREFIX}-gcc-posix ${QUELL_MINGW_PREFIX}-gcc REQUIRED)
set(CMAKE_C_COMPILER ${QUELL_MINGW_CC})
set(CMAKE_CXX_COMPILER ${QUELL_MINGW_CXX})
set(CMAKE_RC_COMPILER ${QUELL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs built for Windows run through Wine when CTest starts them.
find_program(QUELL_WINE NAMES wine wine64)
if(QUELL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELL_WINE})
endif()
