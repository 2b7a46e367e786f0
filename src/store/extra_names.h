// The drop files beyond DOOR.SYS and USERINFO.DAT that a run edits when
// QUELL.CFG lists them, as line-table kinds after kUserInfoDat.
#pragma once

#include <string>
#include <string_view>

#include "store/drop_files.h"

namespace quell {

// The layouts; every DORINFOx.DEF shares one.
enum ExtraFormat : unsigned char { kDoor32Sys, kChainTxt, kCallInfoBbs, kSfDoorsDat, kTriBbsSys, kDorInfoDef };

inline constexpr int kFirstExtraKind = 3;                     // DOOR32.SYS
inline constexpr int kFirstDorInfoKind = kFirstExtraKind + 5;  // DORINFO0.DEF, then 1..9, A..Z
static_assert(DropFileName(kFirstExtraKind) == "DOOR32.SYS" && kDropFiles[kDropFileCount - 1].kind == kFirstDorInfoKind,
              "the extra kinds are the listed rows of the drop-file table");
inline constexpr int kLastExtraKind = kFirstDorInfoKind + 35;  // DORINFOZ.DEF

// A run edits at most this many of them (the first ones QUELL.CFG lists):
// each is held, written whole, until the record stands.
inline constexpr int kMostExtraFiles = 8;

// The QUELL.CFG entry that lists every file of the table at once, for a BBS
// whose set of files changes with the door: one character that no option
// letter, conference number or file name can be.
inline constexpr char kEveryExtraEntry = '*';

struct DropDirectory;

// The extra files a run lists, in QUELL.CFG's order, each once.
struct ExtraList {
  unsigned char kinds[kMostExtraFiles];
  unsigned char count = 0;
  bool every = false;  // QUELL.CFG holds kEveryExtraEntry
  // Adds the kind an entry names, if it names one not listed yet and there
  // is room; the entry kEveryExtraEntry sets `every`.  True for either.
  bool Add(std::string_view entry);
  bool Has(int kind) const;
  // With `every`, adds after the names each file of the table that is in
  // the directory (ExtraFileThere), in the table's order, while there is room.
  void AddThere(const DropDirectory& directory);
};

inline constexpr bool IsExtraKind(int kind) { return kind >= kFirstExtraKind && kind <= kLastExtraKind; }
inline constexpr ExtraFormat FormatOf(int kind) {
  return kind >= kFirstDorInfoKind ? kDorInfoDef : static_cast<ExtraFormat>(kind - kFirstExtraKind);
}

// The extra kind that an upper-case name is, or 0.
int ExtraKindNamed(std::string_view name);

}  // namespace quell
