# Build QUELL.EXE for real-mode DOS (a 386 or later, MS-DOS 3.3 and up) with
# the host's GCC and binutils (Debian: g++-12-multilib for the 32-bit headers):
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake
# The code is 16-bit code that uses 32-bit registers (g++ -m16); it runs with
# a freestanding runtime of our own (src/platform/dos), without exceptions,
# and links with ld into an MZ executable (src/platform/dos/quell.ld).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(QUELL_DOS ON)

find_program(QUELL_DOS_CXX NAMES g++-12 g++ REQUIRED)
find_program(QUELL_DOS_LD NAMES ld.bfd ld REQUIRED)
find_program(QUELL_DOS_OBJCOPY NAMES objcopy REQUIRED)
# The library holds the compiler's own objects for the link-time pass: its
# archiver and index are the compiler's wrappers.
find_program(QUELL_DOS_AR NAMES gcc-ar-12 gcc-ar REQUIRED)
find_program(QUELL_DOS_RANLIB NAMES gcc-ranlib-12 gcc-ranlib REQUIRED)
set(CMAKE_CXX_COMPILER ${QUELL_DOS_CXX})
set(CMAKE_AR ${QUELL_DOS_AR} CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${QUELL_DOS_RANLIB} CACHE FILEPATH "" FORCE)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables \
-fno-stack-protector -fno-threadsafe-statics -ffunction-sections -fdata-sections -fno-common -mregparm=3 \
-mpreferred-stack-boundary=2 -fno-ipa-sra -fno-early-inlining -flto -flto-partition=one -fomit-frame-pointer \
-fno-tree-dominator-opts")
# Code bytes, measured on the whole image: a 4-byte stack alignment is all a
# 386 without SSE wants (-964); the parameter splitting of whole-program
# analysis copies functions it changes (-4,491 more); early inlining copies
# small helpers into each caller (-1,320 more); compiling the whole program
# at link time, in one piece, shares and drops across every file (-5,797 more);
# EBP as one more register, since nothing walks the frames (-1,706 more); the
# dominator pass's jump threading copies blocks into each path (-153 more).
# Size first, in every build type: code and data each have one 64 KiB segment.
foreach(type RELEASE MINSIZEREL RELWITHDEBINFO DEBUG)
  set(CMAKE_CXX_FLAGS_${type} "-Os -DNDEBUG" CACHE STRING "")
endforeach()

# The compiler finishes the code at link time and has ld make an ELF image
# of the segments; objcopy makes the file DOS loads.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> -nostdlib -static -fuse-ld=bfd -Wl,--build-id=none -Wl,-m,elf_i386 -Wl,--gc-sections -Wl,--no-check-sections <LINK_FLAGS> -Wl,-Map=<TARGET>.map -o <TARGET>.elf <OBJECTS> <LINK_LIBRARIES>"
  "${QUELL_DOS_OBJCOPY} -O binary <TARGET>.elf <TARGET>")
