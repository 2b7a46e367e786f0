/*
 * Shows the usage screen, waits for one key or input byte, and ends the run with status 0 unless
 * that read fails.
 */
#include "console/usage.h"

#include "console/diagnostics.h"
#include "console/failure.h"
#include "console/screen.h"
#include "platform/platform.h"

namespace quell {

void ShowUsage() {
  CloseChannels();
  SoundBell();
  static const char* const kLines[] = {
      "",
      "No parameters or config file found.",
      "Please read the QUELL.DOC for program usage.",
      "",
      "QUELL /A /R will use Alias and quell the drop file.",
      "",
      "/U to undo changes.",
      "/UA to undo just the Alias Name.",
      "/A to use the Alias Name.",
      "/R to use the standard graphics.",
      "",
      "You can get the newest updates by calling",
      "the quell project: report problems on its issue tracker",
      "",
      "**** Press any key to continue *****",
  };
  for (const char* line : kLines) PrintLine(line);
  // Keys typed while the lines were shown count: nothing is flushed.
  const FileNote note(FileOp::Input, {});
  ErrorCode code = 0;
  // A key wait needs a terminal; with redirected input one byte is read instead, and its value is
  // not used.
  if (Os().StdinIsTerminal()) {
    code = Os().WaitKey(/*flush_before=*/false, /*flush_after=*/false);
  } else {
    unsigned char byte;
    code = Os().ReadStdinByte(byte);
  }
  // Input that can't be read ends the run as a failure through Fail, not through the EndProcess
  // below.
  if (code) Fail(code).Stop();
  EndProcess(0);
}

}  // namespace quell
