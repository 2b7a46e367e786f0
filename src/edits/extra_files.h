// The extra drop files (store/extra_names.h): what the editor changes in
// each, and their part of the record.
//
// After the record's five lines, each extra file present at the first apply
// has a line with its name, then a line "n:text" for each line n that the
// edits may change and the file has, holding that line's text as loaded.  A
// value line always starts with a digit, so none can be taken for a name;
// anything else there is passed over.
#pragma once

#include <string>
#include <vector>

#include "store/extra_names.h"

namespace quell {

// What the run does to the extra files it lists.
struct ExtraEdits {
  bool alias = false;     // the alias applies to DOOR.SYS
  bool graphics = false;  // the graphics option is on
  std::string alias_text;  // DOOR.SYS line 36 as loaded
};

// Loads each listed file that is there, records its lines (appended to
// `record`), makes its edits and writes it whole, held for PlaceFile: the
// numbers held are appended to `held`.
void PrepareExtraFiles(const std::string& directory, ExtraKindSet listed, const ExtraEdits& edits,
                       std::vector<std::string>& record, std::vector<int>& held);

// A recorded line of an extra file.
struct RecordedLine {
  int kind;
  int line;
  bool graphics;  // an edit of the graphics option (else of the alias)
  std::string text;
};
// The recorded lines in `more` (the record's lines after five), in order.
std::vector<RecordedLine> ReadExtraSections(const std::vector<std::string>& more);

}  // namespace quell
