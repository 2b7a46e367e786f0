#include "control/main_flow.h"

#include "console/diagnostics.h"
#include "console/failure.h"
#include "console/help.h"
#include "console/screen.h"
#include "console/usage.h"
#include "control/check.h"
#include "control/config.h"
#include "edits/run_values.h"
#include "edits/apply.h"
#include "edits/undo.h"
#include "platform/platform.h"
#include "store/channels.h"
#include "store/dir_lock.h"
#include "store/drop_names.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "store/save_two_steps.h"
#include "store/text.h"

namespace quell {

namespace {

void ExitProcess(int status) { Os().Exit(status); }

constexpr FailureHooks kFailureHooks{
    .trapped_end = ShowTrappedFailure,
    .untrapped_end = FailUntrapped,
    .close_channels = CloseAllFiles,
    .break_writing = BreakWritingChannels,
    .exit = ExitProcess,
};

}  // namespace

void InstallFailureHooks() {
  SetFailureHooks(kFailureHooks);
  if (kHost.writes_log) {
    OnDropFileFound(ReportOtherSpellings);
    OnTimeNotKept(ReportTimeNotKept);
  }
}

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

namespace {

enum class Mode { UndoGraphics, UndoAlias, UndoAll, Usage, Apply };

// The one mode a run takes.  "/UR" contains "/U", so the undo switches are
// tested longest first; any tail at all rules the usage screen out.
Mode ChooseMode(const RunValues& run) {
  if (run.command_tail.empty()) return run.config_found ? Mode::Apply : Mode::Usage;
  if (Contains(run.command_tail, "/UR")) return Mode::UndoGraphics;
  if (Contains(run.command_tail, "/UA")) return Mode::UndoAlias;
  if (Contains(run.command_tail, "/U")) return Mode::UndoAll;
  return Mode::Apply;
}

}  // namespace

void RunMainFlow() {
  RunValues& run = Run();
  const std::string tail = CommandTailFromArguments();
  AnswerHelpOrVersion(tail);  // before anything looks at a file
  std::string_view switches = tail;  // without the blanks around it
  while (!switches.empty() && switches.front() == ' ') switches.remove_prefix(1);
  while (!switches.empty() && switches.back() == ' ') switches.remove_suffix(1);
  run.command_tail = UpperCase(switches);

  std::string quell_dir;
  Os().GetEnv("QUELL", quell_dir);  // absent counts as empty
  if (quell_dir.empty()) run.config_path = "QUELL.CFG";
  else if (quell_dir.back() == '\\') run.config_path = quell_dir + "QUELL.CFG";
  else run.config_path = quell_dir + "\\QUELL.CFG";
  if (IsCheckCommand(tail)) RunCheck(run.config_path, quell_dir);  // looks, touches nothing

  run.config_found = FileExists(run.config_path);
  NoteConfigFile(kConfigChannel);  // none open yet: a note of an earlier QUELL.CFG goes
  if (run.config_found) OpenConfig();
  // Worth a line where a QUELL.CFG was meant to be found: QUELL names its
  // directory, or the run has nothing but the file to go by.
  else if (!quell_dir.empty() || run.command_tail.empty()) ReportNoConfig(run.config_path);

  PrintLine("QUELL v2.0 - DOOR.SYS and USERINFO.DAT drop-file editor");

  run.switches_given = !run.command_tail.empty();
  const Mode mode = ChooseMode(run);
  // Where files are placed in two steps, an undo settles what a run cut
  // short left of the extra files too, before any record tells their names.
  if (mode < Mode::Usage && run.config_found && !PlacesInOneStep())
    ReadConfigOptions(/*listed_files_only=*/true);
  switch (mode) {
    case Mode::UndoGraphics:
      CloseAllFiles();
      UndoGraphics(run);
    case Mode::UndoAlias:
      CloseAllFiles();
      UndoAlias(run);
    case Mode::UndoAll:
      CloseAllFiles();
      UndoAll(run);
    case Mode::Usage:
      ShowUsage();
    case Mode::Apply:
      break;
  }

  // Until here a failure is reported untrapped (status 255); from here on the
  // trap takes it (status 0, or the run goes on past a 53).
  InstallErrorTrap();
  ResolveDropDirectory(run.drop_directory, run.drop);  // the one lookup of the directory
  LockDropDirectory(run.drop);  // held to the end of the run
  CheckDropNames(run.drop_directory);
  LoadDropFile(run.drop, kDoorSys);
  if (FileMissing()) {
    ReportNoDropFile(run.drop, DropFileName(kDoorSys));
    EndProcess(0);
  }
  if (run.config_found) ReadConfigOptions();
  // QUELL.CFG's * takes the files there now, DOOR.SYS found.
  run.extra_files.AddThere(run.drop);
  if (run.switches_given) {
    if (Contains(run.command_tail, "/R")) run.want_graphics_fix = true;
    if (Contains(run.command_tail, "/A")) run.want_alias = true;
  }
  ApplyEdits(run);
}

}  // namespace quell
