#pragma once

namespace quell {

// Hands the failure handling of base/ its screen, the channels' close and
// the process's end, and the store the reports it makes: first thing in a run.
void InstallFailureHooks();

// The whole run, from the command tail to the end of the process.
[[noreturn]] void RunMainFlow();

}  // namespace quell
