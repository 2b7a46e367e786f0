/*
 * Answers a command line that asks for the help text or the version, and supplies the blank
 * trimming that such whole-line comparisons need. AnswerHelpOrVersion compares the entire line
 * with a few fixed words; on a match it sends its text through PrintLine and ends the process,
 * otherwise control goes back to the caller. HelpWords is separate because IsCheckCommand in
 * control/check.cpp trims its line by the same rule. The text itself is a constant table whose
 * wording is chosen by platform when building, so nothing is formatted at run time.
 */
#include "console/help.h"

#include "console/failure.h"
#include "console/screen.h"

#ifndef QUELL_VERSION
// Used when the build defines no version. A replacement must also be a quoted string literal,
// since the version line joins it to another literal.
#define QUELL_VERSION "2.0.0"
#endif

namespace quell {
namespace {

// One entry is one output line: PrintLine adds the CR LF, so entries carry no line end and ""
// gives an empty line. The line numbers and statuses quoted here are plain text, so a change to
// the edits or to the check's statuses has to be repeated by hand.
constexpr const char* kHelp[] = {
    "quell - turns RIP into standard graphics and puts the alias in place of the",
    "real name in the BBS drop files DOOR.SYS and USERINFO.DAT, before a door runs.",
    "",
    "  quell [/R] [/A]   apply: /R standard graphics (DOOR.SYS line 20 RIP becomes",
    "                    GR, USERINFO.DAT line 4 R becomes Y), /A the alias",
    "                    (DOOR.SYS line 10 takes line 36, USERINFO.DAT line 1",
    "                    takes line 15)",
    "  quell /U          undo everything and delete QUELL.DAT",
    "  quell /UA         undo the alias only (QUELL.DAT stays)",
    "  quell /UR         undo the graphics only (QUELL.DAT stays)",
    "  quell             with a QUELL.CFG: apply its options; without: a short",
    "                    usage screen that waits for a key",
    "  quell --check     what an apply would find and change here; touches nothing",
    "                    (status 0: all is well; 2: an apply works, but a door may",
    "                    still see the real name or RIP; 1: an apply would fail)",
    "  quell --help      this text (also -h or /?); quell --version (or -V)",
    "",
    "The first apply run beside the drop files keeps their old values in",
    "QUELL.DAT; later runs for the same caller leave it alone (another caller's",
    "is replaced), and the undo switches put its values back; /U deletes it once",
    "every value is back. Switches count anywhere on the command line, in any",
    "letter case, even inside longer words; /UR is looked for first, then /UA,",
    "then /U. Any other text on the command line means that the options of",
    "QUELL.CFG are ignored.",
    "",
    "QUELL       the directory of QUELL.CFG (unset or empty: the current one)",
    "QUELL.CFG   lines 1 to 3 free text; line 4 the directory of the drop files;",
    "            then R (standard graphics), A (alias), P (the caller's password",
    "            lines become PASSWORD) and conference numbers: the alias only",
    "            when DOOR.SYS line 24 is one of them",
#ifdef QUELL_DOS
    // DOS has no host directories, no standard-error lines and no man.
    "",
    "Exit status (ERRORLEVEL): 1 graphics changed, 2 alias applied, 3 both; 0",
    "after anything else, also an undo, a missing DOOR.SYS and a failure shown",
    "on the screen; 255 after a failure before the editing began (a one-line",
    "report). Run it with < NUL from a door batch file.",
    "",
    "QUELL.DOC, which the usage screen names, is the manual: it comes with",
    "QUELL.EXE, GUIDE.TXT, DOOR.BAT and a sample QUELL.CFG, and has a section",
    "for DOS (memory, 8.3 names, batch files).",
#else
#ifndef _WIN32
    "QUELL_DRIVE_X  the host directory of DOS drive X:",
#endif
    "",
    "Exit status: 1 graphics changed, 2 alias applied, 3 both; 0 after anything",
    "else, also an undo, a missing DOOR.SYS and a failure shown on the screen;",
    "255 after a failure before the editing began (a one-line report). When",
    "standard error is no terminal, a failure also leaves one line there that",
    "names the file and the system's reason.",
    "",
#ifdef _WIN32
    "QUELL.DOC, which the usage screen names, is the manual; it comes with",
    "QUELL.EXE, with GUIDE.TXT (the door-setup guide), DOOR.BAT and a sample",
    "QUELL.CFG.",
#else
    "QUELL.DOC, which the usage screen names, is the manual page (man quell);",
    "the door-setup guide is /usr/share/doc/quell/door-setup.md once installed,",
    "docs/door-setup.md in the sources.",
#endif
#endif
};

}  // namespace

// The result is a view into the caller's characters, not a copy, so it is valid only as long as
// they are. A line of nothing but blanks comes back empty.
std::string_view HelpWords(std::string_view command_line, bool trim_blanks) {
  if (trim_blanks) {
    // Both loops test for empty first, because front() and back() on an empty view are undefined.
    // Blanks inside the line stay: " /?  x " becomes "/?  x".
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!command_line.empty() && blank(command_line.front())) command_line.remove_prefix(1);
    while (!command_line.empty() && blank(command_line.back())) command_line.remove_suffix(1);
  }
  return command_line;
}

void AnswerHelpOrVersion(std::string_view command_line) {
#ifdef QUELL_DOS
  // A DOS command shell may leave the blanks around a redirection in the
  // tail: `QUELL /? > F` gives " /? ".
  command_line = HelpWords(command_line, true);
#endif
  // Letter case counts and nothing may follow: "-H" or "--help /A" falls through to the caller.
  if (command_line == "--help" || command_line == "-h" || command_line == "/?") {
    for (const char* line : kHelp) PrintLine(line);
    EndProcess(0);
  }
  if (command_line == "--version" || command_line == "-V") {
    // The two literals are joined at compile time, giving "quell 2.0.0" with the default above.
    PrintLine("quell " QUELL_VERSION);
    EndProcess(0);
  }
}

}  // namespace quell
