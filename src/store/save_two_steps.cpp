// The two-step save, top to bottom as a save runs, for a host whose rename
// can't replace a file and that runs one program at a time (DOS):
//   1. the new file is written under its first name (DOOR.~QA), the same
//      for every run, a leftover there going first;
//   2. once whole and committed it takes its second name (DOOR.~QB);
//   3. the original goes;
//   4. the new file takes the original's name.
// Each step is on the disk before the next.  Cut short anywhere, the
// original or a whole new file stands, under its name or under the second
// name, and the next run settles it before it looks at a file there (5.,
// SettleTwoStepSaves, called where the drop directory is locked or, on DOS,
// where it would be: dir_lock.cpp, dir_lock_none.cpp).
#include "store/save_two_steps.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/file_notes.h"
#include "base/ascii.h"
#include "base/failure.h"
#include "platform/platform.h"
#include "store/channel_state.h"
#include "store/drop_files.h"
#include "store/paths.h"

namespace quell {

void TwoStepNames(const std::string& directory, std::string_view name, std::string* unfinished,
                  std::string* complete) {
  std::size_t stem = 0;
  while (stem < name.size() && name[stem] != '.') ++stem;
  if (stem == 0 || stem > 8) stem = std::min<std::size_t>(name.size(), 8);
  char tail[13];  // the stem upper-cased, ".~Q" and A or B
  for (std::size_t i = 0; i < stem; ++i) {
    const char c = name[i];
    tail[i] = AsciiUpper(c);
  }
  std::memcpy(tail + stem, ".~QA", 4);
  for (std::string* out : {unfinished, complete}) {
    if (!out) continue;
    out->clear();
    if (directory.size() != 1 || directory[0] != '.') {
      if (directory != "/") out->assign(directory);  // the root is "/" whole, "A" a name
      *out += '/';
    }
    out->append(tail, stem + 4);
    if (out == complete) out->back() = 'B';
  }
}

namespace store_detail {

// 1. The first name; something there that can't be removed fails the
// save, since the next run has to find the new file by that fixed name.
ErrorCode CreateTwoStepTemp(Channel& ch, const std::string& directory, const std::string& name, std::uint32_t mode,
                            int& handle) {
  TwoStepNames(directory, name, &ch.temp, nullptr);
  ErrorCode code = 0;
  const FixedName made = CreateUnderFixedName(ch, mode, handle, code);
  if (made == FixedName::kMade) return 0;
  if (made == FixedName::kFailed) return code;
  ch.temp.clear();
  return kPathFileAccessError;
}

// 2. to 4.
// Puts a finished file in place where a rename can't replace a file: the
// new file takes its second name (it is whole), the original goes, and the
// new file takes its name, each step on the disk before the next.  Cut
// short anywhere, the original or a whole new file stands, under its name
// or under the second name, where the next run finishes (SettleTwoStepSaves).
// `placed` is cleared when a file that appeared since a create's open stays.
ErrorCode PlaceInTwoSteps(Prepared& p, bool& placed) {
  const std::size_t slash = p.target.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(p.target) : std::string_view(p.target).substr(slash + 1);
  std::string complete;
  TwoStepNames(p.directory, name, nullptr, &complete);
  Os().Remove(complete);  // one left by a run that nothing settled since: this file is newer
  ErrorCode code = Os().Rename(p.temp, complete);
  if (code) {
    Os().Remove(p.temp);
    return code;
  }
  if ((code = Os().SyncDirectory(p.directory))) return code;
  EntryInfo there;
  if ((code = Os().Probe(p.target, there))) return code;
  if (there.kind != EntryKind::Missing) {
    // A file that appeared since a create's open stays: the first one wins.
    if (p.create_new) {
      Os().Remove(complete);
      placed = false;
      return 0;
    }
    if ((code = Os().Remove(p.target))) {
      Os().Remove(complete);  // the original stays
      return code;
    }
    if ((code = Os().SyncDirectory(p.directory))) return code;
  }
  if ((code = Os().Rename(complete, p.target))) return code;
  return Os().SyncDirectory(p.directory);
}

// Puts a finished file in place; the failure code, or 0.  `placed` is false

}  // namespace store_detail

// 5.

bool SettleTwoStepSave(const std::string& host, std::string_view name, std::string& unfinished,
                       std::string& complete) {
  TwoStepNames(host, name, &unfinished, &complete);
  ErrorCode code = Os().Remove(unfinished);
  EntryInfo info;
  if (!IsDeviceFailure(code)) code = Os().Probe(complete, info);
  if (code == 0 && info.kind == EntryKind::Regular) {
    const std::string target = JoinHost(host, name);
    if (!(code = Os().Probe(target, info)))
      code = info.kind == EntryKind::Missing ? Os().Rename(complete, target) : Os().Remove(complete);
    if (!code) code = Os().SyncDirectory(host);
  }
  if (IsDeviceFailure(code)) {
    const FileNote note(FileOp::Delete, complete, complete);
    Fail(code).Stop();
    return false;
  }
  return true;
}

void SettleTwoStepSaves(const std::string& host) {
  std::string unfinished, complete;
  // The files every run looks at; a listed one is settled when a run first
  // looks for it (ClearLeftovers).
  for (const DropFileRow& file : kDropFiles)
    if (file.runs && !SettleTwoStepSave(host, file.name, unfinished, complete)) return;
}

}  // namespace quell
