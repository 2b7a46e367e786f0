// The diagnostic line under DOS: none.  DOS's standard error is the console,
// which never takes it (Platform::StderrTakesDiagnostics), so the notes are
// kept as cheaply as they are made and nothing is ever formatted; the code
// segment keeps the room.
#include "console/diagnostics.h"

namespace quell {

namespace diagnostics_detail {
Doing g_doing;
void NoteChannelOpen(const FileNote&) {}
}  // namespace diagnostics_detail

void NoteFailure(ErrorCode) {}
void ReportFailure(ErrorCode) {}
void ReportNoDropFile(const std::string&, std::string_view) {}
void ReportForeignRecord(const std::string&, const ResolvedPath&, std::string_view) {}
void ResetDiagnostics() {}

}  // namespace quell
