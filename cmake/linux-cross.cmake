# Cross build for another Linux CPU with Debian's cross compilers, included by
# cmake/linux-arm64.cmake and cmake/linux-armhf.cmake after they set
# QUELL_CROSS_TRIPLET, QUELL_CROSS_PROCESSOR, QUELL_CROSS_QEMU and QUELL_DEB_ARCH.
# quell links statically (QUELL_STATIC), so the binary runs on any Linux of
# that CPU; so do the test programs, which then need no target libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QUELL_CROSS_PROCESSOR})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELL_CROSS_TRIPLET QUELL_CROSS_PROCESSOR QUELL_CROSS_QEMU)

find_program(QUELL_CROSS_CXX NAMES ${QUELL_CROSS_TRIPLET}-g++ REQUIRED)
find_program(QUELL_CROSS_CC NAMES ${QUELL_CROSS_TRIPLET}-gcc REQUIRED)
set(CMAKE_C_COMPILER ${QUELL_CROSS_CC})
set(CMAKE_CXX_COMPILER ${QUELL_CROSS_CXX})

set(CMAKE_FIND_ROOT_PATH /usr/${QUELL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Debian architecture of the package cpack makes.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUELL_DEB_ARCH})

# Without binfmt_misc nothing runs a foreign binary by itself: CTest starts
# the test programs through qemu-user, and the whole-program tests start
# quell through the same launcher (QUELL_TEST_LAUNCHER, a ;-list).
find_program(QUELL_QEMU NAMES ${QUELL_CROSS_QEMU}-static ${QUELL_CROSS_QEMU})
if(QUELL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELL_QEMU})
  set(QUELL_TEST_LAUNCHER ${QUELL_QEMU} CACHE STRING "Command words that start the quell under test")
endif()
