// The diagnostic line for builds whose standard error is the console (DOS):
// there nothing extra is ever written, so nothing is formatted, and the code
// segment keeps its room.
#include "console/diagnostics.h"

namespace quell {

void ReportFailure(ErrorCode) {}
void ReportNoDropFile(const DropDirectory&, std::string_view) {}
void ReportReplacedRecord(const DropDirectory&, const std::string&) {}

}  // namespace quell
