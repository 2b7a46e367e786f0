#include "store/extra_names.h"

#include <cstring>

#include "store/line_table.h"

namespace quell {
std::string_view DropFileName(int kind, NameRoom& room) {
  static constexpr char kNamed[][13] = {"DOOR.SYS",   "USERINFO.DAT", "DOOR32.SYS", "CHAIN.TXT",
                                        "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS"};
  if (kind < kFirstDorInfoKind) return kNamed[kind == kDoorSys ? 0 : IsExtraKind(kind) ? kind - 1 : 1];
  std::memcpy(room, "DORINFO?.DEF", sizeof room);
  room[7] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[kind - kFirstDorInfoKind];
  return std::string_view(room, 12);
}

int ExtraKindNamed(std::string_view name) {
  NameRoom room;
  for (int kind = kFirstExtraKind; kind <= kLastExtraKind; ++kind)
    if (DropFileName(kind, room) == name) return kind;
  return 0;
}

void ExtraList::Add(std::string_view entry) {
  const int kind = ExtraKindNamed(entry);
  if (kind == 0 || count == kMostExtraFiles) return;
  for (int i = 0; i < count; ++i)
    if (kinds[i] == kind) return;
  kinds[count++] = static_cast<unsigned char>(kind);
}

}  // namespace quell
