# Cross build for 32-bit Windows (x86) with Debian's mingw-w64 (g++-mingw-w64-i686):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(QUELL_MINGW_ARCH i686)
# The win32 thread model by default: the posix one's thread library imports
# calls that Windows XP's KERNEL32 lacks (GetTickCount64), and quell starts
# no thread.  Its C++ library has no std::mutex, which GoogleTest needs: the
# Windows unit tests build with -DQUELL_MINGW_THREADS=posix.
if(NOT QUELL_MINGW_THREADS)
  set(QUELL_MINGW_THREADS win32)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
