// The C++ runtime of QUELL.EXE: the near heap under operator new and delete,
// the library's failure hooks, and what global objects need.  With libc.cpp
// and crt0.cpp it is all the program has: nothing of the host's C or C++
// libraries (nor its libgcc, which is protected-mode code) is linked.
#include <cstddef>
#include <cstdint>
#include <new>
#include <source_location>

#include "console/failure.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"

extern "C" {
// From the linker script: the heap's bounds.
extern char __heap_start[];
extern char __heap_end[];
}

namespace quell::dos {
namespace {

// --- the near heap -----------------------------------------------------------
// Blocks tile the heap from its start up to `top`; each begins with its size
// (header included), whose lowest bit marks it as in use.  Allocation takes
// the first free block that fits, merging free neighbours as it walks, and
// otherwise the room above top.
using Header = std::uint32_t;
constexpr std::size_t kAlign = 4;
constexpr Header kUsed = 1;

char* g_top = nullptr;

Header& HeaderAt(char* block) { return *reinterpret_cast<Header*>(block); }
std::size_t SizeOf(char* block) { return HeaderAt(block) & ~kUsed; }
bool InUse(char* block) { return (HeaderAt(block) & kUsed) != 0; }

char* HeapBegin() {
  const auto at = reinterpret_cast<std::uintptr_t>(__heap_start);
  return reinterpret_cast<char*>((at + kAlign - 1) & ~std::uintptr_t{kAlign - 1});
}

void EnsureHeap() {
  if (!g_top) g_top = HeapBegin();
}

// Joins the free blocks that follow a free block; a free run that reaches
// the top gives its room back to it.
void MergeFree(char* block) {
  for (;;) {
    char* next = block + SizeOf(block);
    if (next == g_top) {
      g_top = block;
      return;
    }
    if (InUse(next)) return;
    HeaderAt(block) = static_cast<Header>(SizeOf(block) + SizeOf(next));
  }
}

void* Allocate(std::size_t bytes) {
  EnsureHeap();
  if (bytes > 0xFFF0) return nullptr;
  std::size_t need = (bytes + sizeof(Header) + kAlign - 1) & ~(kAlign - 1);
  if (need < 8) need = 8;
  for (char* block = HeapBegin(); block < g_top;) {
    if (!InUse(block)) {
      MergeFree(block);
      if (block >= g_top) break;
      const std::size_t size = SizeOf(block);
      if (size >= need) {
        if (size - need >= 16) {
          HeaderAt(block + need) = static_cast<Header>(size - need);
          HeaderAt(block) = static_cast<Header>(need);
        }
        HeaderAt(block) |= kUsed;
        return block + sizeof(Header);
      }
    }
    block += SizeOf(block);
  }
  if (static_cast<std::size_t>(__heap_end - g_top) < need) return nullptr;
  char* block = g_top;
  g_top += need;
  HeaderAt(block) = static_cast<Header>(need) | kUsed;
  return block + sizeof(Header);
}

void Release(void* p) {
  if (!p) return;
  char* block = static_cast<char*>(p) - sizeof(Header);
  HeaderAt(block) &= ~kUsed;
  MergeFree(block);
}

// --- ending the run from the library's hooks ---------------------------------

bool g_ending = false;

[[noreturn]] void EndWith(ErrorCode code, const std::source_location& where) {
  if (!g_ending) {
    g_ending = true;
    FailUntrapped(code, PlaceOf(where));
  }
  // A second failure while reporting the first: no more memory is asked for.
  static const char kText[] = "\r\nOut of string space\r\n";
  Regs r = NewRegs();
  r.ax = 0x4000;
  r.bx = 1;
  r.cx = sizeof kText - 1;
  r.dx = Near(kText);
  quell_int21(&r);
  HostPlatform().Exit(255);
  __builtin_unreachable();
}

}  // namespace

std::size_t LargestFreeBlock() {
  EnsureHeap();
  std::size_t best = static_cast<std::size_t>(__heap_end - g_top);
  for (char* block = HeapBegin(); block < g_top;) {
    if (!InUse(block)) {
      MergeFree(block);
      if (block >= g_top) {
        best = static_cast<std::size_t>(__heap_end - g_top);
        break;
      }
      if (SizeOf(block) > best) best = SizeOf(block);
    }
    block += SizeOf(block);
  }
  return best > sizeof(Header) ? best - sizeof(Header) : 0;
}

}  // namespace quell::dos

using quell::dos::Allocate;
using quell::dos::EndWith;
using quell::dos::Release;

// --- what global objects need -----------------------------------------------------

// Objects with static storage are never destroyed: the run ends through DOS.
extern "C" int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
extern "C" {
void* __dso_handle = nullptr;
}
extern "C" void __cxa_pure_virtual() { EndWith(5, std::source_location::current()); }
extern "C" [[noreturn]] void abort() { EndWith(5, std::source_location::current()); }

// --- operator new and delete over the near heap --------------------------------
// Texts check for room before they grow (code 14 at the operation that needs
// it); an allocation that still fails ends the run here, with the same code.

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  EndWith(14, std::source_location::current());
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

// --- the library's failure hooks -----------------------------------------------
// Without exceptions the library calls these instead of throwing; they can't
// return, so they end the run through the untrapped report.

namespace std {
void __throw_bad_alloc() { EndWith(14, source_location::current()); }
void __throw_bad_array_new_length() { EndWith(14, source_location::current()); }
void __throw_length_error(const char*) { EndWith(14, source_location::current()); }
void __throw_out_of_range(const char*) { EndWith(9, source_location::current()); }
void __throw_out_of_range_fmt(const char*, ...) { EndWith(9, source_location::current()); }
void __throw_logic_error(const char*) { EndWith(5, source_location::current()); }
void __throw_invalid_argument(const char*) { EndWith(5, source_location::current()); }
void __throw_bad_function_call() { EndWith(5, source_location::current()); }
}  // namespace std
