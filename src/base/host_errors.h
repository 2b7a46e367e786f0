// The host errors that the platform mapped onto failure codes, the last few
// kept by number, so that a failure report can still give the host's own
// reason once the failure is being reported.  A call that fails is often
// followed by one whose failure only answers a question (is the name
// taken?), which must not hide the first.
#pragma once

#include "base/failure_codes.h"

namespace quell {

namespace base_detail {
inline unsigned long g_host_errors_kept = 0;
}  // namespace base_detail

// Keeps a host error number with the code it became.
void KeepHostError(unsigned long number, ErrorCode code);

// How many host errors have been kept so far.
inline unsigned long HostErrorsKept() { return base_detail::g_host_errors_kept; }

// The latest host error kept for `code` after the first `kept_before`, among
// the last few: its number in `number`; false when there is none.
bool FindHostError(ErrorCode code, unsigned long kept_before, unsigned long& number);

}  // namespace quell
