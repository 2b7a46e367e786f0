#include "control/main_flow.h"

#include "console/failure.h"
#include "console/screen.h"
#include "console/usage.h"
#include "control/config.h"
#include "control/run_values.h"
#include "edits/apply.h"
#include "edits/undo.h"
#include "platform/platform.h"
#include "store/channels.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "store/text.h"

namespace quell {

// The DOS command tail: the arguments joined by one blank, up to the first CR.
std::string CommandTailFromArguments() {
  std::string tail;
  for (const std::string& arg : Os().Arguments()) {
    if (!tail.empty()) tail += ' ';
    tail += arg;
  }
  const std::size_t cr = tail.find('\r');
  if (cr != std::string::npos) tail.resize(cr);
  return tail;
}

void RunMainFlow() {
  RunValues& run = Run();
  const std::string tail = CommandTailFromArguments();
  std::string_view switches = tail;  // without the blanks around it
  while (!switches.empty() && switches.front() == ' ') switches.remove_prefix(1);
  while (!switches.empty() && switches.back() == ' ') switches.remove_suffix(1);
  run.command_tail = UpperCase(switches);

  std::string quell_dir;
  Os().GetEnv("QUELL", quell_dir);  // absent counts as empty
  if (quell_dir.empty()) run.config_path = "QUELL.CFG";
  else if (quell_dir.back() == '\\') run.config_path = quell_dir + "QUELL.CFG";
  else run.config_path = quell_dir + "\\QUELL.CFG";

  run.config_found = FileExists(run.config_path);
  if (run.config_found) OpenConfig();

  PrintLine("QUELL v2.0 - DOOR.SYS and USERINFO.DAT drop-file editor");

  if (!run.command_tail.empty()) {
    if (Contains(run.command_tail, "/UR")) {
      CloseAllFiles();
      UndoGraphics();
    }
    if (Contains(run.command_tail, "/UA")) {
      CloseAllFiles();
      UndoAlias();
    }
    if (Contains(run.command_tail, "/U")) {
      CloseAllFiles();
      UndoAll();
    }
    run.switches_given = true;
  }
  if (!run.switches_given && !run.config_found) ShowUsage();

  InstallErrorTrap();
  LoadDropFile(kDoorSys);
  if (FileMissing()) EndProcess(0);
  if (run.config_found) ReadConfigOptions();
  if (run.switches_given) {
    if (Contains(run.command_tail, "/R")) run.want_graphics_fix = true;
    if (Contains(run.command_tail, "/A")) run.want_alias = true;
  }
  ApplyEdits();
}

}  // namespace quell
