/*
 * Matches entries against the names the drop-file table yields, and keeps the kinds found.
 */
#include "store/extra_names.h"


namespace quell {
int ExtraKindNamed(std::string_view name) {
  NameRoom room;
  // Kind 18, for example, is tried as DORINFOA.DEF, since 18 - 8 = 10 picks A.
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
