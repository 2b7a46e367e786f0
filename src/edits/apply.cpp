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
// alias line (that slot as the table now stands) holds more than blanks.
// After DOOR32.SYS no conference matched: the list was read with no DOOR.SYS
// in the table.
bool AliasAllowed(const RunValues& run, int alias_line) {
  return run.want_alias && (!run.conference_list_given || run.conference_matched) &&
         !TrimRight(Line(alias_line)).empty();
}

// QUELL.CFG's P masks line 14 in the two layouts that put the password
// there, whatever the switches and the conference.
void MaskDoorPassword(const RunValues& run) {
  if (run.mask_password) MaskPassword(kDoorSys);
}

}  // namespace

DoorPlan PlanDoorSys(const RunValues& run) {
  const SourceLines& source = kSourceLines[run.door32_source];
  DoorPlan plan;
  plan.graphics = run.want_graphics_fix && UpperCase(Line(source.graphics)) == source.rip;
  plan.alias = AliasAllowed(run, source.alias);
  // WWIV writes the real name into line 13 (the data phone) as well: an
  // exact copy of line 10 takes the alias too.
  plan.data_phone = plan.alias && !run.door32_source && LineCount() >= kDoorDataPhone &&
                    Line(kDoorDataPhone) == Line(kDoorName) && Line(kDoorName) != Line(kDoorAlias);
  if (!plan.alias && run.want_alias)
    plan.why_not = run.conference_list_given && !run.conference_matched ? NoAlias::kConference : NoAlias::kBlankAlias;
  return plan;
}

UserPlan PlanUserInfo(const RunValues& run, const DoorPlan& door) {
  // The alias test is made again on the table as it now stands (after
  // DOOR32.SYS, its own answer: the slots say nothing of it).
  return {door.graphics && UpperCase(Line(kUserGraphics)) == "R",
          run.door32_source ? door.alias : AliasAllowed(run, kDoorAlias)};
}

void ApplyEdits(RunValues& run) {
  const std::string& directory = run.drop_directory;
  const int door_lines = LineCount();
  // From DOOR32.SYS (in the table, listed) where there is no DOOR.SYS: its
  // edits are a listed file's, its section comes first, the record's line
  // 4 stays empty and its mode line says where the values came from.
  const bool door32 = run.door32_source;
  const SourceLines& source = kSourceLines[door32];

  BackupRecord record;
  record.drop_directory = directory;
  if (!door32) record.graphics = Line(kDoorGraphics);
  record.alias = Line(source.alias);
  record.name = Line(source.name);
  const bool graphics_option = run.want_graphics_fix;  // the extra files go by their own value

  const DoorPlan plan = PlanDoorSys(run);
  run.graphics_changed = plan.graphics;
  run.alias_applied = plan.alias;
  if (plan.graphics && !door32) SetLine(kDoorGraphics, kDoorStandardGraphics);
  // Line 13 is recorded only where it changes.
  const bool data_phone = plan.data_phone;
  if (plan.alias && !door32) {
    if (data_phone) SetLine(kDoorDataPhone, record.alias);
    SetLine(kDoorName, Line(kDoorAlias));
  }
  if (!door32) MaskDoorPassword(run);  // DOOR32.SYS holds no password line
  // Nothing changes on the disk until a complete record exists: both drop
  // files are written whole first and held, the record is made, and only
  // then do the files take their new content, DOOR.SYS last, so that a run
  // killed between the two ends, at the next run, as a clean one does.
  const int door = door32 ? 0 : PrepareDropFile(run.drop, kDoorSys);

  LoadDropFile(run.drop, kUserInfoDat);
  const bool user_there = !FileMissing();
  const std::string_view user_name = user_there ? Line(kUserName) : std::string_view();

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
    const CallerNow now{door_lines >= source.alias, record.alias, door_lines >= source.name, record.name, user_there,
                        user_name, door32};
    TakeFoundRecord(found, now, run.extra_files, data_phone, kept, record.more);
  }
  const bool fresh = !existed || kept.whose == Whose::kAnothers;
  if (fresh) record.more.clear();
  record.door32 = door32;
  const std::size_t kept_size = record.more.size();  // a kept record as read: its sections follow
  if (data_phone && (fresh || !(kept.recorded & kRecordedDoorSys)))
    RecordOwnLine(run.drop, kDoorSys, record.name, record.more);

  int user = 0;
  if (user_there) {
    // Where USERINFO.DAT's name isn't the record's, the undo puts back its own.
    if (fresh && user_name != record.name) RecordOwnLine(run.drop, kUserInfoDat, user_name, record.more);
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
