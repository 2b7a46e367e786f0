#include "console/screen.h"

#include "platform/platform.h"

namespace quell {

void PrintLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line += text;
  line += "\r\n";
  Os().WriteStdout(line);
}

void ClearTextArea() {
  if (!Os().StdoutIsTerminal()) return;
  const int rows = ScreenRows(Os().TerminalRows());
  // Blanks are written, not erased: written blanks take the current colours
  // on every terminal, as the cells of a cleared DOS screen do.
  const std::string blanks(static_cast<std::size_t>(Os().TerminalColumns()), ' ');
  std::string out;
  for (int row = 1; row < rows; ++row) out += "\x1b[" + std::to_string(row) + ";1H" + blanks;
  out += "\x1b[H";
  Os().WriteStdout(out);
}

void SoundBell() { Os().WriteStdout("\a"); }

bool ConsoleRedirected() { return !Os().StdinIsTerminal() || !Os().StdoutIsTerminal(); }

}  // namespace quell
