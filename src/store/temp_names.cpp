// The temporary names of a new file on a host that renames it over its
// original in one step: the fixed name in a directory the run holds locked,
// a name with the process id everywhere else.
#include "store/temp_names.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "platform/platform.h"
#include "store/channel_state.h"
#include "store/dir_handles.h"
#include "store/dir_lock.h"

namespace quell {
namespace {

// The name of the new file beside the original, built in temp (whose room is
// kept from one save to the next).
void TempNameFor(const std::string& directory, const std::string& name, int attempt, std::string& temp) {
  // The process id in decimal, worked out once a run.
  static char pid_digits[24];
  static std::size_t pid_length = 0;
  if (pid_length == 0)
    pid_length = static_cast<std::size_t>(
        std::to_chars(pid_digits, pid_digits + sizeof pid_digits, Os().ProcessId()).ptr - pid_digits);
  const std::string_view pid(pid_digits, pid_length);
  temp.clear();
  temp.reserve(std::max<std::size_t>(64, directory.size() + name.size() + pid.size() + 16));
  if (directory != ".") {
    if (directory != "/") temp += directory;
    temp += '/';
  }
  temp += '.';
  temp += name;
  temp += ".quell-";
  temp += pid;
  if (attempt) {
    temp += '-';
    temp += std::to_string(attempt);
  }
}

}  // namespace

void LockedTempName(const std::string& directory, std::string_view name, std::string& temp) {
  // The name up to its first dot tells quell's three files apart.
  std::size_t stem = 0;
  while (stem < name.size() && name[stem] != '.') ++stem;
  if (stem == 0) stem = name.size();
  char tail[64];  // ".quell-" and the stem, upper-cased
  if (stem > sizeof tail - 7) stem = sizeof tail - 7;
  std::memcpy(tail, ".quell-", 7);
  for (std::size_t i = 0; i < stem; ++i) {
    const char c = name[i];
    tail[7 + i] = AsciiUpper(c);
  }
  if (directory.size() == 1 && directory[0] == '.') {
    temp.assign(tail, 7 + stem);
    return;
  }
  // The root is "/" whole; a one-letter directory ("A") is a name like any other.
  temp.assign(directory == "/" ? std::string_view() : std::string_view(directory));
  temp += '/';
  temp.append(tail, 7 + stem);
}

namespace store_detail {

ErrorCode CreateOneStepTemp(Channel& ch, const std::string& directory, const std::string& name, std::uint32_t mode,
                            int& handle) {
  // Under the directory's lock no other run writes there, so every run uses
  // the same name, and one found there is a leftover of a run that was
  // killed: it goes first.
  if (HoldsLockOn(directory)) {
    LockedTempName(directory, name, ch.temp);
    ErrorCode code = 0;
    const FixedName made = CreateUnderFixedName(ch, mode, handle, code);
    if (made == FixedName::kMade) return 0;
    if (made == FixedName::kFailed) return code;
    // Something that can't be removed holds the name: one of this run's own.
  }
  for (int attempt = 0;; ++attempt) {
    TempNameFor(directory, name, attempt, ch.temp);
    ErrorCode code = CreateFile(ch.temp, mode, handle);
    if (code == 0) return 0;
    // A leftover of a run with the same process id: pick another name.
    EntryInfo info;
    if (attempt < 8 && ProbeFile(ch.temp, info) == 0 && info.kind != EntryKind::Missing) continue;
    ch.temp.clear();
    return code;
  }
}

}  // namespace store_detail
}  // namespace quell
