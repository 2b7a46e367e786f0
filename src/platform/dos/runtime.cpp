// The C++ runtime of QUELL.EXE: the near heap under operator new and delete,
// the library's failure hooks, and what global objects need.  With libc.cpp
// and crt0.cpp it is all the program has: nothing of the host's C or C++
// libraries (nor its libgcc, which is protected-mode code) is linked.
#include <cstddef>
#include <cstdint>
#include <new>
#include <source_location>

#include "base/failure.h"
#include "platform/dos/dos.h"
#include "platform/dos/near_heap.h"
#include "platform/platform.h"

extern "C" {
// From the linker script: the heap's bounds.
extern char __heap_start[];
extern char __heap_end[];
}

namespace quell::dos {
namespace {

// --- the near heap -----------------------------------------------------------

NearHeap g_heap;
bool g_heap_ready = false;

NearHeap& Heap() {
  if (!g_heap_ready) {  // before any constructor may need it
    g_heap.Init(__heap_start, __heap_end);
    g_heap_ready = true;
  }
  return g_heap;
}

void* Allocate(std::size_t bytes) { return Heap().Allocate(bytes); }
void Release(void* p) { Heap().Release(p); }

// --- ending the run from the library's hooks ---------------------------------

// As any failure: trapped once the trap is installed, else the report.
[[noreturn]] void EndWith(ErrorCode code, const std::source_location& where) { FailHere(code, where); }

}  // namespace

std::size_t LargestFreeBlock() { return Heap().LargestFree(); }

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
extern "C" void __cxa_pure_virtual() { EndWith(quell::kIllegalFunctionCall, std::source_location::current()); }
extern "C" [[noreturn]] void abort() { EndWith(quell::kIllegalFunctionCall, std::source_location::current()); }

// --- operator new and delete over the near heap --------------------------------
// Texts check for room before they grow (code 14 at the operation that needs
// it); an allocation that still fails ends the run here, with the same code.

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  EndWith(quell::kOutOfStringSpace, std::source_location::current());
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
// return, so they end the run through the failure path.

namespace std {
void __throw_bad_alloc() { EndWith(quell::kOutOfStringSpace, source_location::current()); }
void __throw_bad_array_new_length() { EndWith(quell::kOutOfStringSpace, source_location::current()); }
void __throw_length_error(const char*) { EndWith(quell::kOutOfStringSpace, source_location::current()); }
void __throw_out_of_range(const char*) { EndWith(quell::kSubscriptOutOfRange, source_location::current()); }
void __throw_out_of_range_fmt(const char*, ...) { EndWith(quell::kSubscriptOutOfRange, source_location::current()); }
void __throw_logic_error(const char*) { EndWith(quell::kIllegalFunctionCall, source_location::current()); }
void __throw_invalid_argument(const char*) { EndWith(quell::kIllegalFunctionCall, source_location::current()); }
void __throw_bad_function_call() { EndWith(quell::kIllegalFunctionCall, source_location::current()); }
}  // namespace std
