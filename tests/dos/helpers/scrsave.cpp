// SCRSAVE: the text screen for the tests.
//
//   SCRSAVE /FILL ROW     fills the text area with '#' (yellow on blue) and the
//                         bottom row with a marker (white on red), puts the
//                         cursor at the start of ROW (0 is the top),
//                         empties the keyboard buffer and notes the vectors
//                         of INT 1Bh, 23h and 24h (in the BIOS's 16 bytes for
//                         programs to pass on, 0040:00F0)
//   SCRSAVE FILE [SECONDS] waits SECONDS, then writes FILE: rows, columns,
//                         cursor row, cursor column, keys waiting in the
//                         BIOS buffer, three zero bytes, the three vectors as
//                         noted and as they are now (offset and segment,
//                         12 bytes each), then each cell's character and
//                         attribute, row by row
#include <cstdint>
#include <utility>

#include "helper.h"

namespace {

using namespace helper;

constexpr char kMarker[] = "BOTTOM ROW KEPT";
char g_cells[2 * 132 * 60];
std::uint8_t g_header[32];
constexpr std::uint8_t kVectors[] = {0x1B, 0x23, 0x24};

// The vectors as the interrupt table holds them, 4 bytes each.
void ReadVectors(std::uint8_t* out) {
  for (unsigned i = 0; i < sizeof kVectors; ++i)
    for (unsigned b = 0; b < 4; ++b)
      out[4 * i + b] = quell::dos::quell_peek(0, static_cast<std::uint16_t>(4 * kVectors[i] + b));
}

std::uint16_t VideoSegment() { return quell::dos::quell_peek(0x40, 0x49) == 7 ? 0xB000 : 0xB800; }
std::uint16_t PageOffset() { return PeekWord(0x40, 0x4E); }
int Rows() {
  const unsigned last = quell::dos::quell_peek(0x40, 0x84);
  return last >= 2 && last < 60 ? static_cast<int>(last) + 1 : 25;
}
int Columns() {
  const unsigned c = PeekWord(0x40, 0x4A);
  return c >= 20 && c <= 132 ? static_cast<int>(c) : 80;
}

unsigned KeysWaiting() {
  const std::uint16_t head = PeekWord(0x40, 0x1A), tail = PeekWord(0x40, 0x1C);
  const std::uint16_t start = PeekWord(0x40, 0x80), end = PeekWord(0x40, 0x82);
  if (tail >= head) return (tail - head) / 2u;
  return ((end - head) + (tail - start)) / 2u;
}

int Number(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
  return n;
}

int Fill(const char* p) {
  while (*p == ' ') ++p;
  const int row = Number(p);
  const int rows = Rows(), columns = Columns();
  const std::uint16_t seg = VideoSegment(), base = PageOffset();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const bool bottom = r == rows - 1;
      const char ch = bottom ? (c < static_cast<int>(sizeof kMarker) - 1 ? kMarker[c] : '.') : '#';
      const auto at = static_cast<std::uint16_t>(base + 2 * (r * columns + c));
      quell::dos::quell_poke(seg, at, static_cast<std::uint8_t>(ch));
      quell::dos::quell_poke(seg, static_cast<std::uint16_t>(at + 1), bottom ? 0x4F : 0x1E);
    }
  Regs r = NewRegs();
  r.ax = 0x0200;
  r.bx = static_cast<std::uint16_t>(quell::dos::quell_peek(0x40, 0x62) << 8);
  r.dx = static_cast<std::uint16_t>(row << 8);
  quell::dos::quell_int10(&r);
  PokeWord(0x40, 0x1A, PeekWord(0x40, 0x1C));  // what earlier runs left
  std::uint8_t vectors[12];
  ReadVectors(vectors);
  for (unsigned i = 0; i < sizeof vectors; ++i) quell::dos::quell_poke(0x40, static_cast<std::uint16_t>(0xF0 + i), vectors[i]);
  return 0;
}

int Save(const char* p) {
  static char name[80];
  unsigned n = 0;
  while (*p && *p != ' ' && n + 1 < sizeof name) name[n++] = *p++;
  name[n] = '\0';
  while (*p == ' ') ++p;
  const int seconds = Number(p);
  if (seconds > 0) {
    const std::uint32_t start = Ticks();
    while (Ticks() - start < static_cast<std::uint32_t>(seconds) * 182u / 10u) quell::dos::quell_halt();
  }
  const int rows = Rows(), columns = Columns();
  Regs c = NewRegs();
  c.ax = 0x0300;
  c.bx = static_cast<std::uint16_t>(quell::dos::quell_peek(0x40, 0x62) << 8);
  quell::dos::quell_int10(&c);
  g_header[0] = static_cast<std::uint8_t>(rows);
  g_header[1] = static_cast<std::uint8_t>(columns);
  g_header[2] = static_cast<std::uint8_t>(c.dx >> 8);
  g_header[3] = static_cast<std::uint8_t>(c.dx);
  g_header[4] = static_cast<std::uint8_t>(KeysWaiting());
  for (unsigned i = 0; i < 12; ++i) g_header[8 + i] = quell::dos::quell_peek(0x40, static_cast<std::uint16_t>(0xF0 + i));
  ReadVectors(g_header + 20);
  const std::uint16_t seg = VideoSegment(), base = PageOffset();
  const unsigned size = static_cast<unsigned>(2 * rows * columns);
  for (unsigned i = 0; i < size; ++i) g_cells[i] = static_cast<char>(quell::dos::quell_peek(seg, static_cast<std::uint16_t>(base + i)));

  Regs r = NewRegs();
  r.ax = 0x3C00;
  r.cx = 0;
  r.dx = Near(name);
  quell::dos::quell_int21(&r);
  if (r.Carry()) {
    Say("SCRSAVE: cannot create the file\r\n");
    return 1;
  }
  const std::uint16_t handle = r.ax;
  for (auto [data, length] : {std::pair<const void*, unsigned>{g_header, sizeof g_header}, {g_cells, size}}) {
    Regs w = NewRegs();
    w.ax = 0x4000;
    w.bx = handle;
    w.cx = static_cast<std::uint16_t>(length);
    w.dx = Near(data);
    quell::dos::quell_int21(&w);
  }
  Regs x = NewRegs();
  x.ax = 0x3E00;
  x.bx = handle;
  quell::dos::quell_int21(&x);
  return 0;
}

}  // namespace

int main() {
  const char* tail = Tail();
  if (tail[0] == '/' && (tail[1] == 'F' || tail[1] == 'f')) return Fill(tail + 5);
  if (!tail[0]) {
    Say("usage: SCRSAVE /FILL ROW | SCRSAVE FILE [SECONDS]\r\n");
    return 1;
  }
  return Save(tail);
}
