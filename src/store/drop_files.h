// The files quell keeps in a drop directory, one row each: every part of the
// program that names them (the loads and saves, the record, the temporary
// names, the settling of a cut-short save, the checks of links) reads them
// here, so that a new drop file is one more row.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quell {

// What a file is to the run: a drop file edited line by line, quell's
// record of the values from before the first edit, or a drop file edited
// only when QUELL.CFG lists it.
enum class DropFileRole : unsigned char { kLines, kRecord, kListed };

// The runs that open a file: the apply mode, the undo commands.
enum DropFileRuns : unsigned char { kApplyRuns = 1, kUndoRuns = 2 };

struct DropFileRow {
  std::string_view name;  // as the run spells it, upper case
  // The name up to its first dot: the temporary names are made from it.
  std::string_view stem;
  DropFileRole role;
  int kind;  // the line table's kind of a drop file (store/line_table.h), 0 for the record
  unsigned char runs;
};

// In the order the apply mode first looks for them; an undo looks for the
// record first and then for the drop files in this order.
inline constexpr DropFileRow kDropFiles[] = {
    {"DOOR.SYS", "DOOR", DropFileRole::kLines, 1, kApplyRuns | kUndoRuns},
    {"USERINFO.DAT", "USERINFO", DropFileRole::kLines, 2, kApplyRuns | kUndoRuns},
    {"QUELL.DAT", "QUELL", DropFileRole::kRecord, 0, kApplyRuns | kUndoRuns},
    // Opened only by a run whose QUELL.CFG (or record) names them; their
    // kinds follow USERINFO.DAT's (store/extra_names.h).
    {"DOOR32.SYS", "DOOR32", DropFileRole::kListed, 3, 0},
    {"CHAIN.TXT", "CHAIN", DropFileRole::kListed, 4, 0},
    {"CALLINFO.BBS", "CALLINFO", DropFileRole::kListed, 5, 0},
    {"SFDOORS.DAT", "SFDOORS", DropFileRole::kListed, 6, 0},
    {"TRIBBS.SYS", "TRIBBS", DropFileRole::kListed, 7, 0},
    // One row for the 36 of them: ? is 0..9 or A..Z, kinds 8 to 43 in that order.
    {"DORINFO?.DEF", "DORINFO?", DropFileRole::kListed, 8, 0},
};
inline constexpr std::size_t kDropFileCount = std::size(kDropFiles);

// The record's row.
inline constexpr const DropFileRow& RecordFile() {
  for (const DropFileRow& row : kDropFiles)
    if (row.role == DropFileRole::kRecord) return row;
  return kDropFiles[0];  // not reached: the table holds the record
}

// The name of the drop file of a line-table kind with a name of its own (not
// a DORINFOx.DEF: the overload below makes those); the first drop file's for
// a kind that names none.
inline constexpr std::string_view DropFileName(int kind) {
  for (const DropFileRow& row : kDropFiles)
    if (row.role != DropFileRole::kRecord && row.kind == kind) return row.name;
  return kDropFiles[0].name;
}

// The name of the drop file of any line-table kind; a DORINFOx.DEF's is made
// in `room`.
using NameRoom = char[13];
inline std::string_view DropFileName(int kind, NameRoom& room) {
  const DropFileRow& family = kDropFiles[kDropFileCount - 1];
  if (kind < family.kind) return DropFileName(kind);
  for (std::size_t i = 0; i < family.name.size(); ++i) room[i] = family.name[i];
  room[family.stem.size() - 1] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[kind - family.kind];
  return std::string_view(room, family.name.size());
}

// The rows a run opens, in the order it first looks for them.
struct DropFileOrder {
  std::array<const DropFileRow*, kDropFileCount> rows{};
  std::size_t count = 0;
  constexpr const DropFileRow* const* begin() const { return rows.data(); }
  constexpr const DropFileRow* const* end() const { return rows.data() + count; }
};
inline constexpr DropFileOrder LookOrder(DropFileRuns run) {
  DropFileOrder order;
  for (int pass = 0; pass < 2; ++pass)
    for (const DropFileRow& row : kDropFiles) {
      if (!(row.runs & run)) continue;
      // An undo starts from the record; the apply mode keeps the table's order.
      const bool first = run == kUndoRuns && row.role == DropFileRole::kRecord;
      if (run == kUndoRuns ? (pass == 0) == first : pass == 0) order.rows[order.count++] = &row;
    }
  return order;
}

namespace drop_files_detail {
constexpr bool StemsFit() {
  for (const DropFileRow& row : kDropFiles) {
    const std::size_t dot = row.name.find('.');
    if (row.name.substr(0, dot) != row.stem || row.stem.empty() || row.stem.size() > 8) return false;
    for (char c : row.name)
      if (c >= 'a' && c <= 'z') return false;
  }
  return true;
}
}  // namespace drop_files_detail
// The temporary names hold the stem as it is: upper case, at most 8 bytes (8.3 names).
static_assert(drop_files_detail::StemsFit(), "a stem is its name up to the dot, upper case, at most 8 bytes");

}  // namespace quell
