#pragma once

namespace quell {

// The whole run, from the command tail to the end of the process.
[[noreturn]] void RunMainFlow();

}  // namespace quell
