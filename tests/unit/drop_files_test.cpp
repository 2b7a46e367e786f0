#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "store/drop_files.h"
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
  for (const DropFileRow& row : kDropFiles) {
    table.emplace_back(row.name);
    if (row.role == DropFileRole::kRecord) undo_expected.insert(undo_expected.begin(), std::string(row.name));
  }
  for (const DropFileRow& row : kDropFiles)
    if (row.role != DropFileRole::kRecord) undo_expected.emplace_back(row.name);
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
