#pragma once

namespace quell {

// Put the values of QUELL.DAT back; each ends the process with status 0.
[[noreturn]] void UndoAll();       // "/U": name and graphics, then the record goes
[[noreturn]] void UndoAlias();     // "/UA": the name only
[[noreturn]] void UndoGraphics();  // "/UR": the graphics only

}  // namespace quell
