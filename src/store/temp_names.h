// The temporary names of a new file where a rename puts it in place in one
// step (save_two_steps.h has those of a host that places in two).
#pragma once

#include <string>
#include <string_view>

namespace quell {

// The temporary name of the file `name` in a host directory that the run
// holds locked, the same for every run: ".quell-" and the name up to its
// first dot, upper-cased (".quell-DOOR" for DOOR.SYS).
// Built in temp, whose room is kept from one call to the next.
void LockedTempName(const std::string& directory, std::string_view name, std::string& temp);

}  // namespace quell
