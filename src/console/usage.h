#pragma once

namespace quell {

// The help screen for a start with nothing to do: bell, usage lines, one key.
[[noreturn]] void ShowUsage();

}  // namespace quell
