// Console output: every line is followed by CR LF, at the cursor when standard
// output is a terminal and into the file when it is redirected.  Write
// failures on the console have nowhere to be reported and are ignored.
#pragma once

#include <string>
#include <string_view>

namespace quell {

void PrintLine(std::string_view text);
// Blanks every row of a terminal but the bottom one in the current colours
// and puts the cursor at the top left; writes nothing when redirected.
void ClearTextArea();
void SoundBell();
bool ConsoleRedirected();  // standard input or standard output isn't the terminal

}  // namespace quell
