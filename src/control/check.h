// `quell --check`: what an apply would find and do in this node, told on
// standard output before a door is set up or started, touching nothing.
#pragma once

#include <string>
#include <string_view>

namespace quell {

// Whether the command line (the arguments joined as the tail is) is exactly
// "--check"; on DOS without the blanks and tabs around it.
bool IsCheckCommand(std::string_view command_line);

// Looks at QUELL.CFG (config_path; quell_dir: the value of QUELL), the drop
// files, the backup record, the lock and the leftovers of a killed run, and
// prints what it finds, one plain line each; it writes, renames and removes
// nothing and takes no lock.  Ends the process: 0 when an apply would work
// (also when it would change nothing, or on an idle node), 1 when it would
// fail, each reason on a line of its own that starts with "fails: ".
[[noreturn]] void RunCheck(const std::string& config_path, const std::string& quell_dir);

}  // namespace quell
