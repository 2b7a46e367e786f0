#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "store/drop_files.h"
#include "store/extra_names.h"
#include "store/line_table.h"
#include "store/save_two_steps.h"
#include "store/temp_names.h"

namespace quell {
namespace {

std::vector<std::string> Names(const DropFileOrder& order) {
  std::vector<std::string> names;
  for (const DropFileRow* row : order) names.emplace_back(row->name);
  return names;
}

// Each run looks at every file it opens once: the apply mode in the table's
// order, an undo from the record on, the drop files after it in that order.
TEST(DropFiles, EachRunLooksAtItsFilesInItsOrder) {
  std::vector<std::string> table, undo_expected;
  // A listed file is opened only when QUELL.CFG or the record names it.
  for (const DropFileRow& row : kDropFiles) {
    if (row.role == DropFileRole::kListed) continue;
    table.emplace_back(row.name);
    if (row.role == DropFileRole::kRecord) undo_expected.insert(undo_expected.begin(), std::string(row.name));
  }
  for (const DropFileRow& row : kDropFiles)
    if (row.role == DropFileRole::kLines) undo_expected.emplace_back(row.name);
  EXPECT_EQ(Names(LookOrder(kApplyRuns)), table);
  EXPECT_EQ(Names(LookOrder(kUndoRuns)), undo_expected);
  EXPECT_EQ(Names(LookOrder(kUndoRuns)).front(), RecordFile().name);
  // The line table's kinds name their files, and no two rows share a name or stem.
  EXPECT_EQ(DropFileName(1), "DOOR.SYS");
  EXPECT_EQ(DropFileName(2), "USERINFO.DAT");
  std::set<std::string_view> names, stems;
  for (const DropFileRow& row : kDropFiles) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(stems.insert(row.stem).second) << row.stem;
  }
}

// Every listed file has a kind of its own, and its name leads back to it:
// the six with a name of their own, then DORINFO0.DEF to DORINFOZ.DEF.
TEST(DropFiles, EachListedKindHasItsName) {
  NameRoom room;
  const char* const fixed[] = {"DOOR32.SYS", "CHAIN.TXT", "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS"};
  int kind = kFirstExtraKind;
  for (const char* name : fixed) {
    EXPECT_EQ(DropFileName(kind, room), name);
    EXPECT_EQ(ExtraKindNamed(name), kind++);
  }
  const std::string digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (char c : digits) {
    const std::string name = std::string("DORINFO") + c + ".DEF";
    EXPECT_EQ(DropFileName(kind, room), name);
    EXPECT_EQ(FormatOf(kind), kDorInfoDef) << name;
    EXPECT_EQ(ExtraKindNamed(name), kind++);
  }
  EXPECT_EQ(kind, kLastExtraKind + 1);
  EXPECT_EQ(ExtraKindNamed("DORINFO10.DEF"), 0);  // no 8.3 name
  EXPECT_EQ(ExtraKindNamed("DOOR.SYS"), 0);       // always edited, never listed
  EXPECT_EQ(DropFileName(kDoorSys, room), "DOOR.SYS");
}

// The names a save is made under and the ones the lock and the settling
// clean up come from the same stem: a leftover is always found.
TEST(DropFiles, TemporaryNamesComeFromEachRowsStem) {
  for (const DropFileRow& row : kDropFiles) {
    std::string locked, unfinished, complete;
    LockedTempName("/bbs", row.name, locked);
    EXPECT_EQ(locked, "/bbs/.quell-" + std::string(row.stem)) << row.name;
    TwoStepNames("/bbs", row.name, &unfinished, &complete);
    EXPECT_EQ(unfinished, "/bbs/" + std::string(row.stem) + ".~QA") << row.name;
    EXPECT_EQ(complete, "/bbs/" + std::string(row.stem) + ".~QB") << row.name;
    // A name spelled in lower case makes the same temporary names.
    std::string lower(row.name), lower_locked;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    LockedTempName("/bbs", lower, lower_locked);
    EXPECT_EQ(lower_locked, locked) << row.name;
  }
}

// The directory a temporary name is made in: "." the current one, "/" the
// root, and any other name, a one-letter one too, as a directory of its own.
TEST(DropFiles, TemporaryNamesStayInTheirDirectory) {
  struct Row {
    const char* directory;
    const char* locked;
    const char* unfinished;
  };
  const Row rows[] = {
      {".", ".quell-DOOR", "DOOR.~QA"},      {"/", "/.quell-DOOR", "/DOOR.~QA"},
      {"A", "A/.quell-DOOR", "A/DOOR.~QA"},  {"/A", "/A/.quell-DOOR", "/A/DOOR.~QA"},
      {"AB", "AB/.quell-DOOR", "AB/DOOR.~QA"},
  };
  for (const Row& row : rows) {
    std::string locked, unfinished;
    LockedTempName(row.directory, "DOOR.SYS", locked);
    EXPECT_EQ(locked, row.locked) << row.directory;
    TwoStepNames(row.directory, "DOOR.SYS", &unfinished, nullptr);
    EXPECT_EQ(unfinished, row.unfinished) << row.directory;
  }
}

}  // namespace
}  // namespace quell
