#include "store/extra_names.h"

#include "store/line_table.h"

namespace quell {
namespace {

constexpr std::string_view kNamed[] = {"DOOR32.SYS", "CHAIN.TXT", "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS"};
constexpr std::string_view kDorInfoDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

std::string DropFileName(int kind) {
  if (kind == kDoorSys) return "DOOR.SYS";
  if (kind >= kFirstDorInfoKind && kind <= kLastExtraKind) {
    std::string name = "DORINFO?.DEF";
    name[7] = kDorInfoDigits[static_cast<std::size_t>(kind - kFirstDorInfoKind)];
    return name;
  }
  if (IsExtraKind(kind)) return std::string(kNamed[kind - kFirstExtraKind]);
  return "USERINFO.DAT";
}

int ExtraKindNamed(std::string_view name) {
  if (name.size() == 12 && name.substr(0, 7) == "DORINFO" && name.substr(8) == ".DEF") {
    const std::size_t at = kDorInfoDigits.find(name[7]);
    return at == std::string_view::npos ? 0 : kFirstDorInfoKind + static_cast<int>(at);
  }
  for (int i = 0; i < 5; ++i)
    if (name == kNamed[i]) return kFirstExtraKind + i;
  return 0;
}

}  // namespace quell
