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
// Only what the program needs: the line scan's bit search.  Another one
// missing shows as an undefined symbol at the link.

int __ctzdi2(std::uint64_t x) {
  int n = 0;
  while (!(x & 1) && n < 64) {
    x >>= 1;
    ++n;
  }
  return n;
}

}  // extern "C"

