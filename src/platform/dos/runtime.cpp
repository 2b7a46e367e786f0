// The freestanding runtime of QUELL.EXE: the memory and string functions the
// compiled code calls, the near heap under operator new and delete, the
// library's failure hooks, the start-up of global objects, and the 64-bit
// helpers of real-mode code.  Nothing of the host's C or C++ libraries (nor
// its libgcc, which is protected-mode code) is linked.
//
// Built with -ffreestanding: otherwise GCC may turn the loops below into
// calls to the very functions they implement.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <new>
#include <source_location>

#include "console/failure.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"

extern "C" {
// From the linker script: global constructors, the heap's bounds.
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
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

Regs NewRegs() {
  Regs r;
  r.ds = r.es = quell_data_segment();
  return r;
}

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

std::size_t HeapSize() { return static_cast<std::size_t>(__heap_end - HeapBegin()); }

}  // namespace quell::dos

using quell::dos::Allocate;
using quell::dos::EndWith;
using quell::dos::Release;

// --- start-up ------------------------------------------------------------------

extern "C" void quell_dos_init() {
  for (void (**f)() = __init_array_start; f != __init_array_end; ++f) (*f)();
}

// Objects with static storage are never destroyed: the run ends through DOS.
extern "C" int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
extern "C" {
void* __dso_handle = nullptr;
}
extern "C" void __cxa_pure_virtual() { EndWith(5, std::source_location::current()); }
extern "C" [[noreturn]] void abort() { EndWith(5, std::source_location::current()); }

// --- memory and strings --------------------------------------------------------

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (n--) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return to;
}

void* memset(void* to, int value, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  while (n--) *d++ = static_cast<unsigned char>(value);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n; --n, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

void* memchr(const void* p, int value, std::size_t n) {
  const auto* s = static_cast<const unsigned char*>(p);
  for (; n; --n, ++s)
    if (*s == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(s);
  return nullptr;
}

std::size_t strlen(const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

char* strrchr(const char* s, int c) {
  const char* last = nullptr;
  for (;; ++s) {
    if (*s == static_cast<char>(c)) last = s;
    if (!*s) return const_cast<char*>(last);
  }
}

int strcmp(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, std::size_t n) {
  for (; n; --n, ++a, ++b) {
    if (*a != *b) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    if (!*a) return 0;
  }
  return 0;
}

// Enough of snprintf for the program's own formats: %s %c %d %u %x %X with
// an optional 0 flag, width and l modifier.
int snprintf(char* out, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) out[n] = c;
    ++n;
  };
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    ++f;
    bool zero = false;
    if (*f == '0') {
      zero = true;
      ++f;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    while (*f == 'l') ++f;
    char digits[12];
    int len = 0;
    const char* text = digits;
    switch (*f) {
      case 's':
        text = va_arg(args, const char*);
        len = static_cast<int>(strlen(text));
        break;
      case 'c':
        digits[0] = static_cast<char>(va_arg(args, int));
        len = 1;
        break;
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        unsigned long v;
        bool negative = false;
        if (*f == 'd') {
          const long s = va_arg(args, long);
          negative = s < 0;
          v = negative ? 0ul - static_cast<unsigned long>(s) : static_cast<unsigned long>(s);
        } else {
          v = va_arg(args, unsigned long);
        }
        const unsigned base = (*f == 'x' || *f == 'X') ? 16 : 10;
        const char* set = *f == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        char reversed[12];
        int r = 0;
        do {
          reversed[r++] = set[v % base];
          v /= base;
        } while (v);
        if (negative) digits[len++] = '-';
        while (r) digits[len++] = reversed[--r];
        break;
      }
      case '%':
        digits[0] = '%';
        len = 1;
        break;
      default:
        len = 0;
        break;
    }
    for (int pad = width - len; pad > 0; --pad) put(zero ? '0' : ' ');
    for (int i = 0; i < len; ++i) put(text[i]);
    if (!*f) break;
  }
  if (size) out[n < size ? n : size - 1] = '\0';
  va_end(args);
  return static_cast<int>(n);
}

// --- 64-bit helpers of real-mode code ------------------------------------------

int __ctzdi2(std::uint64_t x) {
  int n = 0;
  while (!(x & 1) && n < 64) {
    x >>= 1;
    ++n;
  }
  return n;
}

int __clzdi2(std::uint64_t x) {
  int n = 0;
  while (!(x & (std::uint64_t{1} << 63)) && n < 64) {
    x <<= 1;
    ++n;
  }
  return n;
}

// Shift and subtract: these divisions are rare and small.
static std::uint64_t DivideUnsigned(std::uint64_t n, std::uint64_t d, std::uint64_t* rest) {
  std::uint64_t q = 0, r = 0;
  for (int i = 63; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & 1);
    if (r >= d) {
      r -= d;
      q |= std::uint64_t{1} << i;
    }
  }
  if (rest) *rest = r;
  return q;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) { return DivideUnsigned(n, d, nullptr); }

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r;
  DivideUnsigned(n, d, &r);
  return r;
}

std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
  const bool negative = (n < 0) != (d < 0);
  const std::uint64_t q = DivideUnsigned(n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n),
                                         d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d),
                                         nullptr);
  return negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
  std::uint64_t r;
  DivideUnsigned(n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n),
                 d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d), &r);
  return n < 0 ? -static_cast<std::int64_t>(r) : static_cast<std::int64_t>(r);
}

}  // extern "C"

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
