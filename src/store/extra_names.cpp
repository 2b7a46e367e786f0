#include "store/extra_names.h"


namespace quell {
int ExtraKindNamed(std::string_view name) {
  if (name.size() < 9 || name.size() > 12) return 0;  // the names' lengths: most entries are no name at once
  NameRoom room;
  for (int kind = kFirstExtraKind; kind <= kLastExtraKind; ++kind)
    if (DropFileName(kind, room) == name) return kind;
  return 0;
}

bool ExtraList::Has(int kind) const {
  for (int i = 0; i < count; ++i)
    if (kinds[i] == kind) return true;
  return false;
}

void ExtraList::Add(std::string_view entry) {
  if (entry.size() == 1 && entry[0] == kEveryExtraEntry) every = true;
  const int kind = ExtraKindNamed(entry);
  if (kind && count < kMostExtraFiles && !Has(kind)) kinds[count++] = static_cast<unsigned char>(kind);
}

void ExtraList::AddThere(ExtraThere there, const void* context) {
  // The names come first: a file named on a line of its own is never the
  // one the most of eight leaves out.
  for (int kind = kFirstExtraKind; every && kind <= kLastExtraKind && count < kMostExtraFiles; ++kind)
    if (!Has(kind) && there(kind, context)) kinds[count++] = static_cast<unsigned char>(kind);
}

}  // namespace quell
