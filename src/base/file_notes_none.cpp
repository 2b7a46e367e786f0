// The file notes for builds whose standard error is the console (DOS): no
// line is ever written from them, so nothing is kept, and the code segment
// keeps its room.  Only what the trap asks of them stays.
#include "base/file_notes.h"

namespace quell {

namespace notes_detail {
constinit Doing g_doing;
void NoteChannelOpen(const FileNote&) {}
}  // namespace notes_detail

bool NotingAnOpen() {
  const notes_detail::Doing& doing = notes_detail::g_doing;
  return doing.path && (doing.op == FileOp::OpenRead || doing.op == FileOp::Write || doing.op == FileOp::Rewrite ||
                        doing.op == FileOp::Create);
}
void NoteFailure(ErrorCode) {}
void ResetFileNotes() { notes_detail::g_doing = {}; }

}  // namespace quell
