# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# cmake/mingw-w64-i686.cmake sets QUELL_MINGW_ARCH to i686 and includes this
# file: the same build for 32-bit Windows (g++-mingw-w64-i686).
if(NOT DEFINED QUELL_MINGW_ARCH)
  set(QUELL_MINGW_ARCH x86_64)
endif()
# The checks CMake compiles on its own see the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELL_MINGW_ARCH QUELL_MINGW_THREADS)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QUELL_MINGW_ARCH})

set(QUELL_MINGW_PREFIX ${QUELL_MINGW_ARCH}-w64-mingw32)
# The thread model of the compiler: posix by default, whose C++ library has
# std::thread and std::mutex (-static links its thread library in).
if(NOT QUELL_MINGW_THREADS)
  set(QUELL_MINGW_THREADS posix)
endif()
find_program(QUELL_MINGW_CXX NAMES ${QUELL_MINGW_PREFIX}-g++-${QUELL_MINGW_THREADS} REQUIRED)
find_program(QUELL_MINGW_CC NAMES ${QUELL_MINGW_PREFIX}-gcc-${QUELL_MINGW_THREADS} REQUIRED)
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
