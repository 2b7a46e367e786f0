#include "store/extra_names.h"

#include "store/line_table.h"


namespace quell {
int ExtraKindNamed(std::string_view name) {
  NameRoom room;
  // Kind 18, for example, is tried as DORINFOA.DEF, since 18 - 8 = 10 picks A.
  for (int kind = kFirstExtraKind; kind <= kLastExtraKind; ++kind)
    if (DropFileName(kind, room) == name) return kind;
  return 0;
}

bool ExtraList::Has(int kind) const {
  for (int i = 0; i < count; ++i)
    if (kinds[i] == kind) return true;
  return false;
}

bool ExtraList::Add(std::string_view entry) {
  if (entry.size() == 1 && entry[0] == kEveryExtraEntry) return every = true;
  const int kind = ExtraKindNamed(entry);
  if (!kind || count == kMostExtraFiles || Has(kind)) return false;
  kinds[count++] = static_cast<unsigned char>(kind);
  return true;
}

void ExtraList::AddThere(const DropDirectory& directory) {
  // The names come first: a file named on a line of its own is never the
  // one the most of eight leaves out.
  for (int kind = kFirstExtraKind; every && kind <= kLastExtraKind && count < kMostExtraFiles; ++kind)
    if (!Has(kind) && ExtraFileThere(kind, directory)) kinds[count++] = static_cast<unsigned char>(kind);
}

}  // namespace quell
