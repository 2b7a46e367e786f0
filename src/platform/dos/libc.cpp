// The C library functions that the compiled code of a DOS program calls:
// memory and strings, a small snprintf, and the 64-bit helpers that the
// compiler leaves to a library in 16-bit code.  Shared by QUELL.EXE and the
// DOS helpers of the tests.
//
// Built with -ffreestanding: otherwise GCC may turn the loops below into
// calls to the very functions they implement.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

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

