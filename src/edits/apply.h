#pragma once

#include "edits/run_values.h"

namespace quell {

// What an apply does to DOOR.SYS, decided on the file as loaded in the line
// table: the one decision, which the apply carries out and --check tells.
enum class NoAlias : unsigned char { kNotWanted, kConference, kBlankAlias };
struct DoorPlan {
  bool graphics = false;    // line 20 RIP (any case) becomes GR
  bool alias = false;       // line 10 takes line 36
  bool data_phone = false;  // line 13, a copy of line 10, takes it too
  NoAlias why_not = NoAlias::kNotWanted;  // where alias is false
};
DoorPlan PlanDoorSys(const RunValues& run);
// What the graphics edits write: DOOR.SYS line 20's and USERINFO.DAT line 4's.
inline constexpr const char* kDoorStandardGraphics = "GR";
inline constexpr const char* kUserStandardGraphics = "Y";

// What it does to USERINFO.DAT, loaded after DOOR.SYS (the table's upper
// slots may still show DOOR.SYS's lines, as the apply sees them).
struct UserPlan {
  bool graphics = false;  // line 4 R becomes Y (only where DOOR.SYS's RIP went)
  bool alias = false;     // line 1 takes line 15
};
UserPlan PlanUserInfo(const RunValues& run, const DoorPlan& door);

// Edits and saves DOOR.SYS (already in the line table) and USERINFO.DAT
// (with QUELL.CFG's P, the password lines masked: extra_files.h),
// writes QUELL.DAT when there is none or it is another caller's, and ends
// the process with 0..3.
[[noreturn]] void ApplyEdits(RunValues& run);

}  // namespace quell
