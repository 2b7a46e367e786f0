#include "store/drop_names.h"

#include <string_view>

#include "base/failure.h"
#include "base/file_notes.h"
#include "platform/platform.h"
#include "store/channel_state.h"
#include "store/channels.h"
#include "store/dir_handles.h"
#include "store/drop_files.h"
#include "store/for_people.h"
#include "store/paths.h"

namespace quell {
namespace {

// The names the run opens in a drop directory, in the order it first looks
// for them.  Its temporary names need no check: they are only ever made
// new (never through a link) or removed.
constexpr DropFileOrder kApplyNames = LookOrder(kApplyRuns);
constexpr DropFileOrder kUndoNames = LookOrder(kUndoRuns);

// A look fails as the run's own look for that file would.
bool Looked(ErrorCode code, const std::string& path) {
  if (code == 0) return true;
  const FileNote note(FileOp::LookUp, path);
  Fail(code).Stop();
  return false;
}

// The run's own files and root's are the sysop's.
bool Trusted(std::uint32_t owner, std::uint32_t me) { return owner == me || owner == 0; }

std::string UserText(std::uint32_t uid) {
  std::string name = Os().UserName(uid);
  return name.empty() ? std::to_string(uid) : name;
}

// The host directory of a drop directory (a DOS path, empty or ending in
// a separator), found as the loads find it; false when there is none.  A
// failing look is reported for `first`, the file the run looks for first.
bool HostDirectory(const std::string& directory, const std::string& first, std::string& host, EntryInfo& info) {
  std::size_t end = directory.find_last_of("\\/");
  end = end != std::string::npos ? end + 1 : directory.size() >= 2 && directory[1] == ':' ? 2 : 0;
  const std::string path = directory.substr(0, end) + '.';  // viewed by dir
  ResolvedPath dir;
  if (!Looked(ResolvePath(path, /*allow_wildcards=*/true, dir), first) ||
      dir.directory_missing || dir.info.kind != EntryKind::Directory)
    return false;
  host = std::move(dir.host);
  info = dir.info;
  return true;
}

// Line 1 of the record, read as the undo reads it; false after a failure
// that let the run go on.
bool FirstLine(const ResolvedPath& record, std::string& line) {
  OpenForReading(record, kDropChannel);
  const bool read = ReadTextLine(kDropChannel, line);
  CloseFile(kDropChannel);
  return read;
}

void Refuse(std::string what) {
  ExplainNextFailure(std::move(what));
  Fail(kPermissionDenied).Stop();
}

// Each name as the run will find it (a case-blind match where the exact
// spelling isn't there).  False when one was refused.  The record as found
// goes to `record` (its path to record_path, which it looks at).
bool CheckLinks(const std::string& directory, const std::string& host, std::uint32_t me, bool links_refused,
                const DropFileOrder& names, std::string& record_path, ResolvedPath& record) {
  for (const DropFileRow* file : names) {
    const std::string_view name = file->name;
    const bool is_record = file->role == DropFileRole::kRecord;
    std::string own_path;
    std::string& path = is_record ? record_path : own_path;
    path = directory;
    path += name;
    ResolvedPath own;
    ResolvedPath& found = is_record ? record : own;
    // Usually the name stands there as spelled: one look at it is the
    // lookup's answer too.  Otherwise the lookup matches it case-blind.
    found.host = JoinHost(host, name);
    ErrorCode code = ProbeFile(found.host, found.info);
    if (code == 0 && found.info.kind == EntryKind::Regular) {
      found.directory = host;
      found.name.assign(name);
      found.spelled = path;
      found.wildcard = found.directory_missing = false;
    } else if (code == 0) {
      code = ResolvePath(path, /*allow_wildcards=*/true, found);
    }
    if (!Looked(code, path)) continue;
    // A second name of the file, made by whoever may add names here, is a
    // way for it to lead out of the directory without a link.
    if (links_refused && found.info.kind == EntryKind::Regular && found.info.links > 1) {
      Refuse(found.name + " in " + DirectoryForPeople(directory, host) + " has " + std::to_string(found.info.links) +
             " hard links: not used");
      return false;
    }
    if (!found.info.symlink || Trusted(found.info.link_owner, me)) continue;
    Refuse(found.name + " in " + DirectoryForPeople(directory, host) + " is a symbolic link owned by " +
           UserText(found.info.link_owner) + ": not followed");
    return false;
  }
  return true;
}

// Whether a name with several hard links there is refused: where someone
// other than the run's own user may add names to the directory.
bool LinksRefused(std::uint32_t me, const EntryInfo& dir) { return me != dir.uid || (dir.mode & 022) != 0; }

// QUELL.CFG as NoteConfigFile found it.
struct ConfigFile {
  bool noted = false;
  std::uint32_t owner = 0;
  std::string host;       // its host path
  EntryInfo directory;    // the directory that holds it
};
ConfigFile& Config() {
  static ConfigFile* config = new ConfigFile;  // kept to the end of the run
  return *config;
}

// A QUELL.CFG of a third user that sends the run to another directory.
bool ConfigRefused(const std::string& directory, const std::string& host, const EntryInfo& dir_info,
                   std::uint32_t me) {
  const ConfigFile& config = Config();
  if (!config.noted || Trusted(config.owner, me)) return false;
  if (config.directory.inode != 0 && config.directory.inode == dir_info.inode &&
      config.directory.device == dir_info.device)
    return false;
  std::string config_dir, name;
  const std::size_t slash = config.host.rfind('/');
  config_dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : config.host.substr(0, slash);
  name = slash == std::string::npos ? config.host : config.host.substr(slash + 1);
  Refuse(name + " in " + HostDirectoryForPeople(config_dir) + " is owned by " + UserText(config.owner) +
         " and names another directory, " + DirectoryForPeople(directory, host) + ": not used");
  return true;
}

bool SameDirectory(const std::string& a, const std::string& b) {
  if (a == b) return true;  // the usual record: line 1 spelled as the run spells the directory
  std::string real_a, real_b;
  return Os().RealPath(a, real_a) == 0 && Os().RealPath(b, real_b) == 0 && real_a == real_b;
}

}  // namespace

void CheckDropNames(const std::string& directory, bool follows_record) {
  const std::uint32_t me = Os().EffectiveUser();
  if (me == kNoOwners) return;
  const DropFileOrder& names = follows_record ? kUndoNames : kApplyNames;
  std::string host;
  EntryInfo dir_info;
  if (!HostDirectory(directory, directory + std::string(names.rows[0]->name), host, dir_info)) return;  // the loads find out why
  if (ConfigRefused(directory, host, dir_info, me)) return;
  if (me != 0 && me == dir_info.uid) return;  // the owner's own run: no more rights than the door's
  std::string record_path;
  ResolvedPath record;
  if (!CheckLinks(directory, host, me, LinksRefused(me, dir_info), names, record_path, record)) return;
  if (record.wildcard || record.directory_missing || record.info.kind != EntryKind::Regular) return;
  const bool foreign = !Trusted(record.info.uid, me);
  if (!foreign && !follows_record) return;
  std::string named;  // the drop directory the record was made for
  if (!FirstLine(record, named)) return;
  std::string other;
  EntryInfo other_info;
  const bool found = HostDirectory(named, named + std::string(kApplyNames.rows[0]->name), other, other_info);
  const bool same = found && SameDirectory(host, other);
  if (foreign && !same)
    return Refuse(record.name + " in " + DirectoryForPeople(directory, host) + " is owned by " +
                  UserText(record.info.uid) + " and names another directory, " + named + ": not used");
  if (follows_record && found && !same && (me == 0 || me != other_info.uid))
    CheckLinks(named, other, me, LinksRefused(me, other_info), kApplyNames, record_path, record);
}

void CheckExtraDropName(const std::string& directory, const char* name) {
  const std::uint32_t me = Os().EffectiveUser();
  if (me == kNoOwners) return;
  std::string host;
  EntryInfo dir_info;
  const std::string path = directory + name;
  if (!HostDirectory(directory, path, host, dir_info)) return;  // the load finds out why
  if (me != 0 && me == dir_info.uid) return;
  // A listed file: a row of its own, with the name as this run spells it.
  const DropFileRow row{name, {}, DropFileRole::kListed, 0, 0};
  DropFileOrder names;
  names.rows[names.count++] = &row;
  std::string record_path;
  ResolvedPath record;
  CheckLinks(directory, host, me, LinksRefused(me, dir_info), names, record_path, record);
}

void NoteConfigFile(int channel) {
  const store_detail::Channel* ch = store_detail::Lookup(channel);
  ConfigFile& config = Config();
  config.noted = false;  // also where no QUELL.CFG was opened
  if (Os().EffectiveUser() == kNoOwners || !ch || ch->mode != store_detail::Mode::Reading) return;
  config.noted = true;
  config.owner = ch->opened.uid;
  config.host = ch->name;
  const std::size_t slash = config.host.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".")
                          : slash == 0                ? std::string("/")
                                                      : config.host.substr(0, slash);
  if (Os().Probe(dir, config.directory) != 0) config.directory = EntryInfo{};
}

}  // namespace quell
