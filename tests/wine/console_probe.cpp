// Runs a program in this process's console and records what the console
// holds afterwards, so that a test can check cells and attributes exactly.
//
//   console_probe OUTDIR ATTR ROW AHEAD DURING COMMAND-LINE
//
// Before the run the window is filled: "filler NN" on every row but the
// bottom one, "BOTTOM-MARK" on the bottom row, all in attribute 07; then the
// current attribute becomes ATTR (hex) and the cursor goes to ROW (1-based,
// column 1).  AHEAD keys go into the input buffer before the program starts
// (typed ahead); DURING keys go in once the window shows "Press any key",
// again every second until the program ends, as a user would press a key
// that went unnoticed.  Keys are comma-separated: a letter, or shift, ctrl,
// alt, up, f1, enter; "-" is none.
//
// OUTDIR gets screen (the window's rows, every cell), attrs (two hex digits
// per cell), cursor ("row col"), left (keys still in the input buffer, one
// word each), batches (DURING batches written) and status (exit status).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

HANDLE g_out;
HANDLE g_in;
SMALL_RECT g_window;

void Record(std::vector<INPUT_RECORD>& records, WORD vk, wchar_t ch, DWORD state, bool down) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(vk, 0));
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = state;
  records.push_back(r);
}

// A key as the console delivers it: key-down, then key-up.
std::vector<INPUT_RECORD> Keys(const std::string& key_list) {
  std::vector<INPUT_RECORD> records;
  if (key_list == "-") return records;
  std::size_t start = 0;
  while (start <= key_list.size()) {
    std::size_t comma = key_list.find(',', start);
    if (comma == std::string::npos) comma = key_list.size();
    const std::string key = key_list.substr(start, comma - start);
    WORD vk = 0;
    wchar_t ch = 0;
    DWORD state = 0;
    if (key == "shift") vk = VK_SHIFT, state = SHIFT_PRESSED;
    else if (key == "ctrl") vk = VK_CONTROL, state = LEFT_CTRL_PRESSED;
    else if (key == "alt") vk = VK_MENU, state = LEFT_ALT_PRESSED;
    else if (key == "up") vk = VK_UP, state = ENHANCED_KEY;
    else if (key == "f1") vk = VK_F1;
    else if (key == "enter") vk = VK_RETURN, ch = L'\r';
    else if (key.size() == 1) {
      ch = static_cast<wchar_t>(key[0]);
      vk = static_cast<WORD>(LOBYTE(VkKeyScanW(ch)));
    } else {
      std::fprintf(stderr, "console_probe: unknown key %s\n", key.c_str());
      std::exit(2);
    }
    Record(records, vk, ch, state, true);
    Record(records, vk, ch, state & ENHANCED_KEY, false);
    start = comma + 1;
  }
  return records;
}

void Put(const std::vector<INPUT_RECORD>& records) {
  if (records.empty()) return;
  DWORD written = 0;
  WriteConsoleInputW(g_in, records.data(), static_cast<DWORD>(records.size()), &written);
}

int Rows() { return g_window.Bottom - g_window.Top + 1; }
int Columns() { return g_window.Right - g_window.Left + 1; }

std::wstring RowText(int row) {
  std::wstring text(static_cast<std::size_t>(Columns()), L' ');
  COORD at{g_window.Left, static_cast<SHORT>(g_window.Top + row)};
  DWORD got = 0;
  ReadConsoleOutputCharacterW(g_out, text.data(), static_cast<DWORD>(text.size()), at, &got);
  return text;
}

bool WindowShows(const std::wstring& what) {
  for (int r = 0; r < Rows(); ++r)
    if (RowText(r).find(what) != std::wstring::npos) return true;
  return false;
}

void Fill() {
  for (int r = 0; r < Rows(); ++r) {
    char text[32];
    const bool bottom = r == Rows() - 1;
    std::snprintf(text, sizeof text, bottom ? "BOTTOM-MARK" : "filler %02d", r + 1);
    std::string row(text);
    row.resize(static_cast<std::size_t>(Columns()), ' ');
    COORD at{g_window.Left, static_cast<SHORT>(g_window.Top + r)};
    DWORD done = 0;
    WriteConsoleOutputCharacterA(g_out, row.data(), static_cast<DWORD>(row.size()), at, &done);
    FillConsoleOutputAttribute(g_out, 0x07, static_cast<DWORD>(row.size()), at, &done);
  }
}

void Save(const std::string& dir, const char* name, const std::string& bytes) {
  const std::string path = dir + "\\" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "console_probe: cannot write %s\n", path.c_str());
    std::exit(2);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
  return s;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 7) {
    std::fprintf(stderr, "usage: console_probe OUTDIR ATTR ROW AHEAD DURING COMMAND-LINE\n");
    return 2;
  }
  const std::string dir = Narrow(argv[1]);
  const WORD attr = static_cast<WORD>(std::wcstoul(argv[2], nullptr, 16));
  const int row = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
  const std::vector<INPUT_RECORD> ahead = Keys(Narrow(argv[4]));
  const std::vector<INPUT_RECORD> during = Keys(Narrow(argv[5]));
  // The command line is everything after the fifth argument, as given.
  std::wstring line = GetCommandLineW();
  {
    std::size_t pos = 0;
    bool quoted = false;
    for (int skipped = 0; skipped < 6; ++skipped) {
      while (pos < line.size() && (line[pos] == L' ' || line[pos] == L'\t')) ++pos;
      while (pos < line.size() && (quoted || (line[pos] != L' ' && line[pos] != L'\t'))) {
        if (line[pos] == L'"') quoted = !quoted;
        ++pos;
      }
    }
    while (pos < line.size() && (line[pos] == L' ' || line[pos] == L'\t')) ++pos;
    line = line.substr(pos);
  }

  g_out = GetStdHandle(STD_OUTPUT_HANDLE);
  g_in = GetStdHandle(STD_INPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Wine's console host may still be coming up on the terminal.
  for (int i = 0; i < 50 && !GetConsoleScreenBufferInfo(g_out, &info); ++i) Sleep(100);
  if (!GetConsoleScreenBufferInfo(g_out, &info)) {
    std::fprintf(stderr, "console_probe: standard output is no console\n");
    return 3;
  }
  g_window = info.srWindow;
  Fill();
  SetConsoleTextAttribute(g_out, attr);
  SetConsoleCursorPosition(g_out, COORD{g_window.Left, static_cast<SHORT>(g_window.Top + row - 1)});
  FlushConsoleInputBuffer(g_in);
  Put(ahead);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "console_probe: cannot start the program (error %lu)\n", GetLastError());
    return 3;
  }
  int batches = 0;
  if (!during.empty()) {
    // Bounded: a program that never takes a key ends the probe after a minute.
    for (int i = 0; i < 600 && WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT; ++i) {
      if (i % 10 == 0 && WindowShows(L"Press any key")) {
        Put(during);
        ++batches;
      }
    }
  }
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD status = 259;
  GetExitCodeProcess(pi.hProcess, &status);

  GetConsoleScreenBufferInfo(g_out, &info);
  std::string screen, attrs;
  for (int r = 0; r < Rows(); ++r) {
    screen += Narrow(RowText(r)) + "\n";
    std::vector<WORD> a(static_cast<std::size_t>(Columns()));
    COORD at{g_window.Left, static_cast<SHORT>(g_window.Top + r)};
    DWORD got = 0;
    ReadConsoleOutputAttribute(g_out, a.data(), static_cast<DWORD>(a.size()), at, &got);
    for (WORD w : a) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", w & 0xFF);
      attrs += hex;
    }
    attrs += "\n";
  }
  std::string left;
  DWORD count = 0;
  GetNumberOfConsoleInputEvents(g_in, &count);
  if (count) {
    std::vector<INPUT_RECORD> records(count);
    DWORD got = 0;
    ReadConsoleInputW(g_in, records.data(), count, &got);
    for (DWORD i = 0; i < got; ++i) {
      const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
      if (records[i].EventType != KEY_EVENT || !k.bKeyDown) continue;
      char word[16];
      if (k.uChar.UnicodeChar >= 0x20 && k.uChar.UnicodeChar < 0x7F)
        std::snprintf(word, sizeof word, "%c ", static_cast<char>(k.uChar.UnicodeChar));
      else std::snprintf(word, sizeof word, "vk%02X ", k.wVirtualKeyCode);
      left += word;
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d %d\n", info.dwCursorPosition.Y - g_window.Top + 1,
                info.dwCursorPosition.X - g_window.Left + 1);
  Save(dir, "cursor", text);
  Save(dir, "screen", screen);
  Save(dir, "attrs", attrs);
  Save(dir, "left", left);
  std::snprintf(text, sizeof text, "%d\n", batches);
  Save(dir, "batches", text);
  std::snprintf(text, sizeof text, "%lu\n", status);
  Save(dir, "status", text);
  return 0;
}
