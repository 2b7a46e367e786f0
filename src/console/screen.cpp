#include "console/screen.h"

#include "platform/platform.h"

namespace quell {

void PrintLine(const std::string& text) { Os().WriteStdout(text + "\r\n"); }

void ClearTextArea() {
  if (!Os().StdoutIsTerminal()) return;
  const int rows = Os().TerminalRows();
  std::string out;
  // Erasing a line fills it with the current background colour.
  for (int row = 1; row < rows; ++row) out += "\x1b[" + std::to_string(row) + ";1H\x1b[2K";
  out += "\x1b[H";
  Os().WriteStdout(out);
}

void SoundBell() { Os().WriteStdout("\a"); }

bool ConsoleRedirected() { return !Os().StdinIsTerminal() || !Os().StdoutIsTerminal(); }

}  // namespace quell
