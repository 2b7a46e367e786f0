# Cross build for 64-bit ARM Linux (Raspberry Pi OS 64-bit and the like) with
# Debian's g++-aarch64-linux-gnu; the tests run under qemu-aarch64-static:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-arm64.cmake
set(QUELL_CROSS_TRIPLET aarch64-linux-gnu)
set(QUELL_CROSS_PROCESSOR aarch64)
set(QUELL_CROSS_QEMU qemu-aarch64)
set(QUELL_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
