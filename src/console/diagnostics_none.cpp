// The diagnostic line for builds whose standard error is the console (DOS):
// there nothing extra is ever written, so nothing is noted or formatted, and
// the code segment keeps its room.
#include "console/diagnostics.h"

#include "console/failure.h"

namespace quell {

namespace diagnostics_detail {
constinit Doing g_doing;
void NoteChannelOpen(const FileNote&) {}
}  // namespace diagnostics_detail

void FailPlacing(ErrorCode code, bool, bool, const std::string&, unsigned long) {
  EndRunOnNotFound(true);  // past the open: a 53 ends the run too
  Fail(code);
  EndRunOnNotFound(false);
}
void NoteFailure(ErrorCode) {}
void ReportFailure(ErrorCode) {}
void ReportNoDropFile(const std::string&, std::string_view) {}
void ReportReplacedRecord(const std::string&, const std::string&) {}
void ResetDiagnostics() { diagnostics_detail::g_doing = {}; }

}  // namespace quell
