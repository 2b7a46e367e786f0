# Cross build for 32-bit ARM Linux with hardware floating point (Raspberry Pi
# OS 32-bit) with Debian's g++-arm-linux-gnueabihf; the tests run under
# qemu-arm-static:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake
set(QUELL_CROSS_TRIPLET arm-linux-gnueabihf)
set(QUELL_CROSS_PROCESSOR armv7l)
set(QUELL_CROSS_QEMU qemu-arm)
set(QUELL_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
