#include "edits/apply.h"

#include "console/diagnostics.h"
#include "console/failure.h"
#include "edits/backup_record.h"
#include "edits/drop_lines.h"
#include "edits/extra_files.h"
#include "edits/run_values.h"
#include "store/channels.h"
#include "store/line_table.h"
#include "store/paths.h"
#include "store/text.h"

namespace quell {
namespace {

// The alias goes in only when it is wanted, the conference allows it and the
// alias line (slot 36 as the table now stands) holds more than blanks.
bool AliasAllowed(const RunValues& run) {
  return run.want_alias && (!run.conference_list_given || run.conference_matched) &&
         !TrimRight(Line(kDoorAlias)).empty();
}

// QUELL.CFG's P masks line 14 in the two layouts that put the password
// there, whatever the switches and the conference.
void MaskDoorPassword(const RunValues& run) {
  if (run.mask_password) MaskPassword(kDoorSys);
}

}  // namespace

DoorPlan PlanDoorSys(const RunValues& run) {
  DoorPlan plan;
  plan.graphics = run.want_graphics_fix && UpperCase(Line(kDoorGraphics)) == "RIP";
  plan.alias = AliasAllowed(run);
  // WWIV writes the real name into line 13 (the data phone) as well: an
  // exact copy of line 10 takes the alias too.
  plan.data_phone = plan.alias && LineCount() >= kDoorDataPhone && Line(kDoorDataPhone) == Line(kDoorName) &&
                    Line(kDoorName) != Line(kDoorAlias);
  if (!plan.alias && run.want_alias)
    plan.why_not = run.conference_list_given && !run.conference_matched ? NoAlias::kConference : NoAlias::kBlankAlias;
  return plan;
}

UserPlan PlanUserInfo(const RunValues& run, const DoorPlan& door) {
  // The alias test is made again on the table as it now stands.
  return {door.graphics && UpperCase(Line(kUserGraphics)) == "R", AliasAllowed(run)};
}

void ApplyEdits(RunValues& run) {
  const std::string& directory = run.drop_directory;
  const int door_lines = LineCount();
  BackupRecord record;
  record.drop_directory = directory;
  record.graphics = Line(kDoorGraphics);
  record.alias = Line(kDoorAlias);
  record.name = Line(kDoorName);
  const bool graphics_option = run.want_graphics_fix;  // the extra files go by their own value

  const DoorPlan plan = PlanDoorSys(run);
  if (plan.graphics) {
    SetLine(kDoorGraphics, kDoorStandardGraphics);
    run.graphics_changed = true;
  }
  // Line 13 is recorded only where it changes.
  const bool data_phone = plan.data_phone;
  if (plan.alias) {
    if (data_phone) SetLine(kDoorDataPhone, record.alias);
    SetLine(kDoorName, Line(kDoorAlias));
    run.alias_applied = true;
  }
  MaskDoorPassword(run);
  // Nothing changes on the disk until a complete record exists: both drop
  // files are written whole first and held, the record is made, and only
  // then do the files take their new content, DOOR.SYS last, so that a run
  // killed between the two ends, at the next run, as a clean one does.
  const int door = PrepareDropFile(run.drop, kDoorSys);

  LoadDropFile(run.drop, kUserInfoDat);
  const bool user_there = !FileMissing();

  // The caller's first record is kept for good: later runs of the session
  // leave it alone, but for the sections of listed files that appeared
  // since, which it gains.  One left by another caller (an undo that never
  // came) would give that caller's values back, so it gives way to a fresh
  // one.  Either way a readable record stands before a drop file changes.
  // It is judged while the table holds USERINFO.DAT as loaded.
  const std::string backup_path = DropFilePath(run.drop, kBackupName);
  ResolvedPath found;
  const bool existed = FindDropFile(run.drop, kBackupName, backup_path, found);
  FoundRecord kept;
  if (existed) {
    const CallerNow now{door_lines >= kDoorAlias, record.alias, door_lines >= kDoorName, record.name, user_there,
                        user_there ? Line(kUserName) : std::string_view()};
    TakeFoundRecord(found, now, run.extra_files, data_phone, kept, record.more);
  }
  const bool fresh = !existed || kept.whose == Whose::kAnothers;
  if (fresh) record.more.clear();
  const std::size_t kept_size = record.more.size();  // a kept record as read: its sections follow
  if (data_phone && (fresh || !(kept.recorded & kRecordedDoorSys))) RecordDoorLine(run.drop, record.name, record.more);

  int user = 0;
  if (user_there) {
    record.user_graphics = Line(kUserGraphics);
    const UserPlan user_plan = PlanUserInfo(run, plan);
    if (user_plan.graphics) SetLine(kUserGraphics, kUserStandardGraphics);
    if (user_plan.alias) SetLine(kUserName, Line(kUserAlias));
    user = PrepareDropFile(run.drop, kUserInfoDat);
  }

  // The extra files are held with the others, and their lines go into the
  // record after its five: all of them into a fresh record, those of files
  // it has no section for into a kept one.
  int extra_held[kMostExtraFiles];
  int extra_count = 0;
  if (run.extra_files.count) {
    const ExtraEdits edits{run.alias_applied, graphics_option, record.alias, run.mask_password};
    extra_count = PrepareExtraFiles(run.drop, run.extra_files, edits, kept.recorded, record.more,
                                    extra_held);
  }

  if (fresh) {
    if (!WriteBackupRecord(found, record)) CheckRecordReadable(backup_path);
    else if (existed) ReportReplacedRecord(run.drop, found.host);
  } else if (record.more.size() > kept_size) {
    WriteBackupRecord(found, record, /*whole=*/true);
  }

  for (int i = 0; i < extra_count; ++i) PlaceFile(extra_held[i]);
  PlaceFile(user);
  PlaceFile(door);

  run.exit_code = (run.alias_applied ? 2 : 0) + (run.graphics_changed ? 1 : 0);
  EndProcess(run.exit_code);
}

}  // namespace quell
