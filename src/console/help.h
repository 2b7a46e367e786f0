// The help text and the version line, for the habits of people who try a
// program out: `quell --help`, `-h`, `/?`, `--version`, `-V`.
#pragma once

#include <string_view>

namespace quell {

// When the command line (the arguments joined as the tail is, before any
// upper-casing; on DOS without the blanks and tabs around it) is exactly one
// of those words, prints the help text or the version line to standard
// output and ends the process with status 0, touching no file.  Returns for
// every other command line.
void AnswerHelpOrVersion(std::string_view command_line);

// The command line as the help check compares it: without its leading and
// trailing blanks and tabs when trim_blanks is set, else as it is.
std::string_view HelpWords(std::string_view command_line, bool trim_blanks);

}  // namespace quell
