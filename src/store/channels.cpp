#include "store/channels.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

#include "console/diagnostics.h"
#include "console/failure.h"
#include "platform/platform.h"
#include "store/dir_lock.h"
#include "store/extra_names.h"
#include "store/paths.h"
#include "store/text.h"

namespace quell {
namespace {

constexpr std::size_t kBufferSize = 512;
constexpr int kChannels = 255;
constexpr unsigned char kCtrlZ = 26;

enum class Mode { Closed, Reading, Writing };

struct Channel {
  Mode mode = Mode::Closed;
  std::string name;  // the full host name of the file
  int handle = -1;
  char buffer[kBufferSize];
  std::size_t count = 0;  // bytes in the buffer
  std::size_t pos = 0;    // next byte to hand out (reading)
  bool at_end = false;    // reading: the end or a Ctrl-Z has been met
  bool physical_end = false;
  bool broken = false;    // a write failed: the new file must not replace the old
  std::string temp;       // the new file beside the original ("" = in place)
  std::string target;     // the file that the new one replaces at close
  std::string directory;  // where both live, synced after the rename
  bool create_new = false;  // the file was missing: it never replaces one that appeared since
  // Writing in place: the original stays as it is until the content, held
  // here meanwhile, is put in place whole.
  bool in_place = false;
  std::string pending;
  // Reading line by line: the room a line is read into before it is handed out.
  std::string room;
};

// A channel's state is made when it is first opened: a run uses one or two
// of them, and nothing is built or touched for the rest.
int g_highest = 0;  // no channel above this one has ever been opened

// A file written whole and ready to be put in place.
struct Prepared {
  std::string temp;       // the new file, on the disk already ("" = in place)
  std::string target;
  std::string directory;  // synced after the rename
  bool create_new = false;
  int handle = -1;        // in place: the original, open for writing
  std::string content;    // in place: its new content
  bool reserved = false;  // in place: its room on the disk is taken already
  bool held = false;      // waiting for PlaceFile
};

// Files held by HoldFile, numbered from 1 by their place in held.  A run
// holds at most the two drop files, the extra files it lists and the record.
constexpr int kMostHeld = 4 + kMostExtraFiles;

// The state that owns memory, in one object: each object with a destructor
// costs the start of every run a registration for its end, which a run that
// ends by _exit never reaches.
struct OwnedState {
  std::array<Channel*, kChannels + 1> channels{};  // nullptr: not made yet
  // The first channel made lives here, so that the usual run, which opens
  // one channel, asks the heap for none; the others are made there.
  Channel first{};
  Channel never_opened{};  // stands for every channel not made yet (always closed)
  std::array<Prepared, kMostHeld> held;

  OwnedState() = default;
  OwnedState(const OwnedState&) = delete;
  OwnedState& operator=(const OwnedState&) = delete;
  ~OwnedState() {
    for (Channel* ch : channels)
      if (ch != &first) delete ch;
  }
};
#if !defined(__clang__)  // clang 14 can't make it at compile time
constinit
#endif
    OwnedState g_state;
auto& g_channels = g_state.channels;
auto& g_never_opened = g_state.never_opened;
auto& g_prepared = g_state.held;

Channel* Lookup(int channel) {
  if (channel < 1 || channel > kChannels) return nullptr;
  Channel* const ch = g_channels[static_cast<std::size_t>(channel)];
  return ch ? ch : &g_never_opened;
}

// The channel's state, made on first use, for an open.
Channel* Make(int channel) {
  Channel*& slot = g_channels[static_cast<std::size_t>(channel)];
  if (!slot) {
    if (g_highest == 0) {
      slot = &g_state.first;
    } else {
      slot = new Channel();  // owned by g_state
    }
    if (channel > g_highest) g_highest = channel;
  }
  return slot;
}

void Reset(Channel& ch) {
  ch.mode = Mode::Closed;
  ch.name.clear();
  ch.handle = -1;
  ch.count = ch.pos = 0;
  ch.at_end = ch.physical_end = ch.broken = ch.create_new = ch.in_place = false;
  ch.temp.clear();
  ch.target.clear();
  ch.directory.clear();
  ch.pending.clear();
  std::string().swap(ch.room);  // a long line's room goes back to the heap
}

// Closes the handle and drops the new file, leaving the original untouched.
void Abandon(Channel& ch) {
  if (ch.handle >= 0) Os().Close(ch.handle);
  if (!ch.temp.empty()) Os().Remove(ch.temp);
  Reset(ch);
}

// --- reading -----------------------------------------------------------------

// Makes sure a byte is in the buffer unless the file has ended.  Returns the
// failure code of the read, 0 otherwise.
ErrorCode Fill(Channel& ch) {
  if (ch.pos < ch.count || ch.physical_end) return 0;
  std::size_t got = 0;
  if (ErrorCode code = Os().Read(ch.handle, ch.buffer, kBufferSize, got)) return code;
  ch.count = got;
  ch.pos = 0;
  if (got == 0) ch.physical_end = true;
  return 0;
}

// The next byte, or -1 at the physical end.
int Peek(Channel& ch, ErrorCode& code) {
  code = Fill(ch);
  if (code || ch.pos >= ch.count) return -1;
  return static_cast<unsigned char>(ch.buffer[ch.pos]);
}

bool NothingLeft(Channel& ch, ErrorCode& code) {
  if (ch.at_end) return true;
  const int next = Peek(ch, code);
  return code == 0 && (next < 0 || next == kCtrlZ);
}

// Bytes that end a run of plain data inside a line.
constexpr std::array<bool, 256> MakeSpecial() {
  std::array<bool, 256> s{};
  s[0] = s[10] = s[13] = s[kCtrlZ] = true;
  return s;
}
constexpr auto kSpecial = MakeSpecial();

// The first byte from p on that ends a run of plain data, or end.  Every
// such byte is below 27, so eight bytes at a time are checked for one; the
// lowest byte flagged in a word is one below 27 for certain.
const char* FindSpecial(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  while (std::endian::native == std::endian::little && end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t low = (word - kOnes * 27) & ~word & kHighs;
    if (low == 0) {
      p += 8;
      continue;
    }
    p += std::countr_zero(low) / 8;
    if (kSpecial[static_cast<unsigned char>(*p)]) return p;
    ++p;
  }
  for (; p < end; ++p)
    if (kSpecial[static_cast<unsigned char>(*p)]) return p;
  return end;
}

// Whether text can take more bytes.  Growing needs new memory, which is
// asked for first: running out is code 14 before the text changes.
bool RoomFor(const std::string& text, std::size_t more) {
  const std::size_t need = text.size() + more;
  if (need <= text.capacity()) return true;
  return Os().RoomForText(std::max(need, 2 * text.capacity()) + 1);
}

// Makes room in text for more bytes of the line that begins at `start`, as
// RoomFor checks it.  Within a buffer's worth the room doubles; a line that
// runs on gets a quarter of the longest line's room, then all of it, and
// never more.  Doubling on to the longest line would hold its old room and
// its new one together, half as much again as a DOS heap has.
bool RoomForLine(std::string& text, std::size_t start, std::size_t more) {
  const std::size_t need = text.size() + more;
  if (need <= text.capacity()) return true;
  constexpr std::size_t kLongest = kMaxLineLength + 2;  // with CR LF
  const std::size_t line = need - start;
  std::size_t room = line <= kBufferSize   ? std::min(2 * text.capacity(), start + kBufferSize)
                     : line <= kLongest / 4 ? start + kLongest / 4
                                            : start + kLongest;
  room = std::max(room, need);
  if (!Os().RoomForText(room + 1)) return false;
  // reserve() itself would double; a new string takes exactly the room.
  std::string grown;
  grown.reserve(room);
  grown.assign(text);
  text.swap(grown);
  return true;
}

// --- writing -----------------------------------------------------------------

// An in-place rewrite keeps what is written until it is put in place.
ErrorCode KeepPending(Channel& ch, const char* data, std::size_t size) {
  if (!RoomFor(ch.pending, size)) return kOutOfStringSpace;
  ch.pending.append(data, size);
  return 0;
}

inline ErrorCode WriteOut(Channel& ch, const char* data, std::size_t size) {
  return ch.in_place ? KeepPending(ch, data, size) : Os().Write(ch.handle, data, size);
}

// A write failure: "disk full" closes the channel at once; any other failure
// leaves it open but marked, so that closing it never puts a partial file in
// place of the original.
void WriteFailed(Channel& ch, ErrorCode code) {
  ch.broken = true;
  if (code == kDiskFull) Abandon(ch);
  Fail(code);
}

// Whether two host names are one file: a name relative to the current
// directory is compared with an absolute one as the absolute name it stands for.
bool SameHostName(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const bool a_absolute = !a.empty() && a[0] == '/';
  const bool b_absolute = !b.empty() && b[0] == '/';
  if (a_absolute == b_absolute) return false;
  const std::string& relative = a_absolute ? b : a;
  const std::string& absolute = a_absolute ? a : b;
  std::string cwd;
  if (Os().CurrentDirectory(cwd) != 0) return false;
  if (relative == ".") return absolute == cwd;
  return absolute == JoinHost(cwd, relative);
}

bool OpenOnOtherChannel(const std::string& name, const Channel* except, bool writers_only) {
  for (int n = 1; n <= g_highest; ++n) {
    const Channel* ch = g_channels[static_cast<std::size_t>(n)];
    if (ch && ch != except && ch->mode != Mode::Closed && (!writers_only || ch->mode == Mode::Writing) &&
        SameHostName(ch->name, name))
      return true;
  }
  return false;
}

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
    tail[7 + i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (directory.size() == 1 && directory[0] == '.') {
    temp.assign(tail, 7 + stem);
    return;
  }
  temp.assign(directory.size() == 1 ? std::string_view() : std::string_view(directory));  // "/" is the root
  temp += '/';
  temp.append(tail, 7 + stem);
}

void TwoStepNames(const std::string& directory, std::string_view name, std::string* unfinished,
                  std::string* complete) {
  std::size_t stem = 0;
  while (stem < name.size() && name[stem] != '.') ++stem;
  if (stem == 0 || stem > 8) stem = std::min<std::size_t>(name.size(), 8);
  char tail[13];  // the stem upper-cased, ".~Q" and A or B
  for (std::size_t i = 0; i < stem; ++i) {
    const char c = name[i];
    tail[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::memcpy(tail + stem, ".~QA", 4);
  for (std::string* out : {unfinished, complete}) {
    if (!out) continue;
    out->clear();
    if (directory.size() != 1 || directory[0] != '.') {
      if (directory.size() != 1) out->assign(directory);  // "/" is the root
      *out += '/';
    }
    out->append(tail, stem + 4);
    if (out == complete) out->back() = 'B';
  }
}

namespace {

bool HeldTemp(const std::string& temp);

// Creates the new file beside the original, under the name in ch.temp.
// Returns its code on failure (ch.temp is empty then).
ErrorCode CreateTemp(Channel& ch, const std::string& directory, const std::string& name,
                     std::uint32_t mode, int& handle) {
  // Under the directory's lock no other run writes there, so every run uses
  // the same name, and one found there is a leftover of a run that was
  // killed: it goes first.
  // So does a host that runs one program at a time and places new files in
  // two steps.
  const bool one_step = kMayReplaceInOneStep && Os().ReplacesInOneStep();
  if (!one_step || HoldsLockOn(directory)) {
    if (one_step) LockedTempName(directory, name, ch.temp);
    else TwoStepNames(directory, name, &ch.temp, nullptr);
    // Two names for one file (a link from DOOR.SYS to USERINFO.DAT, say):
    // the new file held for the first is no leftover.
    const int attempts = HeldTemp(ch.temp) ? 0 : 2;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      const ErrorCode code = Os().OpenWrite(ch.temp, WriteOpen::CreateNew, mode, handle);
      if (code == 0) return 0;
      EntryInfo info;
      if (Os().Probe(ch.temp, info) != 0 || info.kind == EntryKind::Missing) {
        ch.temp.clear();
        return code;
      }
      if (info.kind == EntryKind::Directory || Os().Remove(ch.temp) != 0) break;
    }
    // Something that can't be removed holds the name: one of this run's own,
    // unless the next run has to find the new file by the fixed name.
    if (!one_step) {
      ch.temp.clear();
      return kPathFileAccessError;
    }
  }
  for (int attempt = 0;; ++attempt) {
    TempNameFor(directory, name, attempt, ch.temp);
    ErrorCode code = Os().OpenWrite(ch.temp, WriteOpen::CreateNew, mode, handle);
    if (code == 0) return 0;
    // A leftover of a run with the same process id: pick another name.
    EntryInfo info;
    if (attempt < 8 && Os().Probe(ch.temp, info) == 0 && info.kind != EntryKind::Missing) continue;
    ch.temp.clear();
    return code;
  }
}

void SplitHost(const std::string& host, std::string& dir, std::string& name) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) {  // in the current directory
    dir = ".";
    name = host;
    return;
  }
  dir = slash == 0 ? "/" : host.substr(0, slash);
  name = host.substr(slash + 1);
}

}  // namespace

namespace {

// A closed channel's state for an open, made on first use; nullptr once the
// failure is reported (52: no such channel, 55: already open).
Channel* ClaimForOpen(int channel) {
  Channel* ch = Lookup(channel);
  if (!ch) {
    Fail(kBadFileNumber);
    return nullptr;
  }
  if (ch->mode != Mode::Closed) {
    Fail(kFileAlreadyOpen);
    return nullptr;
  }
  return Make(channel);
}

}  // namespace

void OpenForReading(const std::string& path, int channel) {
  const FileNote note(FileOp::OpenRead, path);
  if (!ClaimForOpen(channel)) return;  // the channel's failures come before the path's
  ResolvedPath resolved;
  if (ErrorCode code = ResolvePath(path, /*allow_wildcards=*/false, resolved)) return Fail(code);
  OpenForReading(resolved, channel);
}

void OpenForReading(const ResolvedPath& resolved, int channel) {
  const FileNote note(FileOp::OpenRead, resolved.spelled, resolved.host, channel);
  Channel* ch = ClaimForOpen(channel);
  if (!ch) return;
  if (resolved.directory_missing) return Fail(kPathNotFound);
  // A link that leads nowhere, a directory or a device bears the name: no
  // file to read there.
  if (resolved.info.kind == EntryKind::Missing && !resolved.info.symlink) return Fail(kFileNotFound);
  if (resolved.info.kind != EntryKind::Regular) return Fail(kPathFileAccessError);
  if (OpenOnOtherChannel(resolved.host, ch, /*writers_only=*/true)) return Fail(kFileAlreadyOpen);
  int handle = -1;
  if (ErrorCode code = Os().OpenRead(resolved.host, handle)) return Fail(code);
  ch->mode = Mode::Reading;
  ch->name = resolved.host;
  ch->handle = handle;
}

void OpenForWriting(const std::string& path, int channel) {
  const FileNote note(FileOp::Write, path);
  if (!ClaimForOpen(channel)) return;  // the channel's failures come before the path's
  ResolvedPath resolved;
  if (ErrorCode code = ResolvePath(path, /*allow_wildcards=*/false, resolved)) return Fail(code);
  OpenForWriting(resolved, channel);
}

void OpenForWriting(const ResolvedPath& resolved, int channel) {
  const FileNote note(resolved.info.kind == EntryKind::Missing ? FileOp::Create : FileOp::Rewrite,
                      resolved.spelled, resolved.host, channel);
  Channel* ch = ClaimForOpen(channel);
  if (!ch) return;
  if (resolved.directory_missing) return Fail(kPathNotFound);
  if (OpenOnOtherChannel(resolved.host, ch, /*writers_only=*/false)) return Fail(kFileAlreadyOpen);

  const EntryInfo& info = resolved.info;
  if (info.kind == EntryKind::Missing) {
    // A new file is built under a temporary name and appears whole at close.
    int handle = -1;
    if (ErrorCode code = CreateTemp(*ch, resolved.directory, resolved.name, 0666, handle)) {
      ch->temp.clear();
      return Fail(code);
    }
    ch->mode = Mode::Writing;
    ch->name = resolved.host;
    ch->handle = handle;
    ch->target = resolved.host;
    ch->directory = resolved.directory;
    ch->create_new = true;
    return;
  }
  if (info.kind != EntryKind::Regular) return Fail(kPathFileAccessError);  // a directory or a device
  // No write bit at all is the read-only attribute: refused for every user,
  // also where a rename could replace the file.
  if ((info.mode & 0222) == 0) return Fail(kPathFileAccessError);

  // An append-only or immutable file can be neither replaced nor cut: it
  // fails here, before anything is put in place.
  if (info.append_only) return Fail(kPathFileAccessError);

  // Ask the system whether we may change the original before anything is
  // written: the rename would replace it regardless.
  if (ErrorCode code = Os().CheckWritable(resolved.host)) return Fail(code);

  // The new file goes beside the real file, also when the name is a link.
  std::string target = resolved.host;
  if (info.symlink && Os().RealPath(resolved.host, target) != 0) target = resolved.host;
  std::string dir, name;
  SplitHost(target, dir, name);

  int handle = -1;
  // A rename would split hard links, and can't go over a mount point.
  bool in_place = info.links > 1 || info.mount_root;
  if (!in_place) {
    ErrorCode code = CreateTemp(*ch, dir, name, 0600, handle);
    if (code == kPathFileAccessError) {
      in_place = true;  // the directory doesn't let us add a file
    } else if (code) {
      ch->temp.clear();
      return Fail(code);
    } else if (const ErrorCode owned = Os().CopyOwnership(handle, target, info)) {
      Os().Close(handle);
      Os().Remove(ch->temp);
      ch->temp.clear();
      // Refused: the file would change hands or lose access rights, so the
      // original itself is rewritten instead.  Anything else is a failure
      // of the disk.
      if (owned != kPathFileAccessError) return Fail(owned);
      in_place = true;
    }
  }
  if (in_place) {
    int original = -1;
    ch->temp.clear();
    if (ErrorCode code = Os().OpenWrite(resolved.host, WriteOpen::Existing, 0, original)) return Fail(code);
    // Opened now, so that a file that can't be written fails before
    // anything else is put in place.
    ch->handle = original;
    ch->in_place = true;
  } else {
    ch->handle = handle;
    ch->target = std::move(target);
    ch->directory = std::move(dir);
  }
  ch->mode = Mode::Writing;
  ch->name = resolved.host;
}

namespace {

// --- the line rules ------------------------------------------------------------
//
// Every reader takes its lines through TakeLines, so the rules live in it and
// in its two helpers: a line ends at a CR (an LF right after it belongs to
// the line end) or at an LF that follows no CR, so that no line ever holds
// either; NUL bytes are dropped; a Ctrl-Z or the physical end ends the file.
// Each line goes into the caller's bytes followed by the end that writes it
// back: an LF after a line that ended at a lone LF, CR LF after every other.

// One line taken byte by byte: one that runs past the buffer, holds a NUL,
// ends at a lone CR or ends with the file.  Its bytes and its end go to the
// end of out, its place to span; on a failure out is as it was.
ErrorCode TakeLineByBytes(Channel& ch, std::string& out, LineSpan& span) {
  const std::size_t start = out.size();
  ErrorCode code = 0;
  LineEnd end = LineEnd::kCrLf;
  for (;;) {
    if ((code = Fill(ch))) break;
    if (ch.pos >= ch.count) {  // the physical end ends the line
      ch.at_end = true;
      break;
    }
    const char* const from = ch.buffer + ch.pos;
    const char* const special = FindSpecial(from, ch.buffer + ch.count);
    if (special > from) {  // a run of plain bytes at once
      const std::size_t run = static_cast<std::size_t>(special - from);
      if (out.size() - start + run > kMaxLineLength) {
        code = kIllegalFunctionCall;
        break;
      }
      if (!RoomForLine(out, start, run)) {
        code = kOutOfStringSpace;
        break;
      }
      out.append(from, run);
      ch.pos += run;
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(*special);
    if (byte == kCtrlZ) {  // the file ends here; nothing after it is read
      ch.at_end = true;
      break;
    }
    ++ch.pos;
    if (byte == 0) continue;  // NUL never reaches the line
    if (byte == '\n') {
      end = LineEnd::kLf;
      break;
    }
    // A CR: an LF right after it belongs to the line end.
    const int next = Peek(ch, code);
    if (code) break;
    if (next == '\n') ++ch.pos;
    else if (next < 0 || next == kCtrlZ) ch.at_end = true;
    break;
  }
  if (!code && !RoomForLine(out, start, LineEndBytes(end).size())) code = kOutOfStringSpace;
  if (!code) {
    span = {start, out.size() - start};
    out += LineEndBytes(end);
  }
  if (code) out.resize(start);
  return code;
}

// What TakePlainLines leaves for the next step.
enum class AfterPlain {
  kNoneTaken,   // the next line is no plain one: it is taken byte by byte
  kOtherNext,   // lines were taken, and the one after them is no plain one
  kTestNext,    // lines were taken up to the buffer's end or a Ctrl-Z
};

// The usual lines, plain bytes ended by an LF or by CR LF that lie whole in
// the buffer: as many as there are (up to max) are taken where they lie and
// copied out to bytes in one piece, with their ends.
AfterPlain TakePlainLines(Channel& ch, std::string& bytes, LineSpan* spans, int& n, int max) {
  if (ch.at_end || ch.pos >= ch.count) return AfterPlain::kNoneTaken;
  const char* const from = ch.buffer + ch.pos;
  const char* const end = ch.buffer + ch.count;
  const std::size_t base = bytes.size();
  const int first = n;
  const char* p = from;
  while (n < max) {
    const char* const special = FindSpecial(p, end);
    const char* next;
    if (end - special >= 2 && special[0] == '\r' && special[1] == '\n') next = special + 2;
    else if (special != end && *special == '\n') next = special + 1;
    else break;
    spans[n++] = {base + static_cast<std::size_t>(p - from), static_cast<std::size_t>(special - p)};
    p = next;
    if (p == end || static_cast<unsigned char>(*p) == kCtrlZ) break;
  }
  if (p == from) return AfterPlain::kNoneTaken;
  if (!RoomForLine(bytes, base, static_cast<std::size_t>(p - from))) {
    n = first;  // the byte reader takes the line and reports the shortage
    return AfterPlain::kNoneTaken;
  }
  bytes.append(from, static_cast<std::size_t>(p - from));
  ch.pos = static_cast<std::size_t>(p - ch.buffer);
  if (p == end || static_cast<unsigned char>(*p) == kCtrlZ) return AfterPlain::kTestNext;
  return AfterPlain::kOtherNext;
}

// Takes lines from a channel open for reading as the loop
//   do { read a line } while (n < max && !AtEndOfFile)
// does, for max of 1 or more: each line's bytes and end go to the end of
// bytes and its place to spans[n] (size kLineNotRead: the read failed, was
// reported, and the run went on).  Returns the count of lines.
int TakeLines(Channel& ch, std::string& bytes, LineSpan* spans, int max) {
  int n = 0;
  for (;;) {
    // An empty buffer is filled first; a failed read fails the line.
    ErrorCode code = ch.at_end ? 0 : Fill(ch);
    const AfterPlain after = code ? AfterPlain::kNoneTaken : TakePlainLines(ch, bytes, spans, n, max);
    if (after != AfterPlain::kTestNext && n < max) {
      bool nothing = false;
      if (!code) nothing = NothingLeft(ch, code);
      if (!code && nothing) code = kInputPastEnd;
      if (!code) code = TakeLineByBytes(ch, bytes, spans[n]);
      if (code) {
        spans[n] = {0, kLineNotRead};
        Fail(code);
      }
      ++n;
    }
    if (n == max) return n;
    // The end test after each line, as AtEndOfFile makes it.
    const bool nothing = NothingLeft(ch, code);
    if (code) Fail(code);
    if (code || nothing) return n;
  }
}

}  // namespace

bool ReadTextLine(int channel, std::string& line) {
  NoteChannelUse(FileOp::Read, channel);
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Reading) {
    Fail(kBadFileNumber);
    return false;
  }
  // The line is read into the channel's room, so that the caller's string
  // stays as it was when the read fails.
  std::string& room = ch->room;
  room.clear();
  LineSpan span;
  TakeLines(*ch, room, &span, 1);
  if (span.size == kLineNotRead) return false;
  // The room becomes the line, without its end, and the line's old bytes
  // the room: a long line is never held twice.
  line.swap(room);
  line.resize(span.size);
  return true;
}

bool AtEndOfFile(int channel) {
  NoteChannelUse(FileOp::Read, channel);
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Reading) {
    Fail(kBadFileNumber);
    return true;
  }
  if (!ch->at_end && ch->pos < ch->count) return static_cast<unsigned char>(ch->buffer[ch->pos]) == kCtrlZ;
  ErrorCode code = 0;
  const bool nothing = NothingLeft(*ch, code);
  if (code) {
    Fail(code);
    return true;
  }
  return nothing;
}

int ReadTextLines(int channel, std::string& bytes, LineSpan* spans, int max) {
  NoteChannelUse(FileOp::Read, channel);
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Reading) {
    // The misuse, reported as the read and the end test after it report it.
    Fail(kBadFileNumber);
    spans[0] = {0, kLineNotRead};
    AtEndOfFile(channel);
    return 1;
  }
  const int n = TakeLines(*ch, bytes, spans, max);
  return n == max && !AtEndOfFile(channel) ? max + 1 : n;
}

namespace {

// Puts bytes into the channel's buffer, writing it out each time it fills;
// whole buffers go straight from the caller's bytes to the disk.
ErrorCode Put(Channel& ch, const char* data, std::size_t left) {
  while (left > 0) {
    if (ch.count == 0 && left >= kBufferSize) {
      const std::size_t whole = left - left % kBufferSize;
      if (ErrorCode code = WriteOut(ch, data, whole)) return code;
      data += whole;
      left -= whole;
      continue;
    }
    const std::size_t take = std::min(left, kBufferSize - ch.count);
    std::memcpy(ch.buffer + ch.count, data, take);
    ch.count += take;
    data += take;
    left -= take;
    if (ch.count == kBufferSize) {
      ch.count = 0;
      if (ErrorCode code = WriteOut(ch, ch.buffer, kBufferSize)) return code;
    }
  }
  return 0;
}

}  // namespace

void WriteTextLine(int channel, std::string_view text, LineEnd end) {
  NoteChannelUse(FileOp::Put, channel);
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Writing) return Fail(kBadFileNumber);
  const std::string_view tail = LineEndBytes(end);
  const std::size_t size = text.size();
  if (ch->count + size + tail.size() < kBufferSize) {  // the usual case: the line fits
    char* out = ch->buffer + ch->count;
    std::memcpy(out, text.data(), size);
    out += size;
    if (end == LineEnd::kCrLf) *out++ = '\r';
    *out++ = '\n';
    ch->count = static_cast<std::size_t>(out - ch->buffer);
    return;
  }
  ErrorCode code = Put(*ch, text.data(), size);
  if (!code) code = Put(*ch, tail.data(), tail.size());
  if (code) WriteFailed(*ch, code);
}

void WriteTextBytes(int channel, std::string_view bytes) {
  NoteChannelUse(FileOp::Put, channel);
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Writing) return Fail(kBadFileNumber);
  if (ErrorCode code = Put(*ch, bytes.data(), bytes.size())) WriteFailed(*ch, code);
}

namespace {

int g_held_count = 0;

// Ends the writing on a channel without putting anything in place: a new
// file gets the rest of the buffer and is synced and closed; an in-place
// rewrite keeps its content in memory and the original open.  The channel
// is free afterwards.  False after a failure (reported; the new file is gone).
bool Finish(Channel& ch, Prepared& out) {
  if (ch.broken) {  // the failure was reported already
    Abandon(ch);
    return false;
  }
  ErrorCode code = 0;
  if (ch.in_place) {
    code = WriteOut(ch, ch.buffer, ch.count);
    // The room for the new content is taken now, while nothing is placed
    // yet, so that a full disk or a size limit fails the run before any
    // file changes; the file keeps its length and bytes meanwhile.
    bool reserved = false;
    if (!code) code = Os().Reserve(ch.handle, ch.pending.size(), reserved);
    if (code) {
      Abandon(ch);
      Fail(code);
      return false;
    }
    out.temp.clear();
    out.target = std::move(ch.name);
    out.directory.clear();
    out.create_new = false;
    out.handle = ch.handle;
    out.content = std::move(ch.pending);
    out.reserved = reserved;
    ch.handle = -1;
    Reset(ch);
    return true;
  }
  // Whatever fails from here on, the channel ends up closed.
  if (ch.count > 0) code = WriteOut(ch, ch.buffer, ch.count);
  ch.count = 0;
  if (!code) code = Os().Sync(ch.handle);
  const ErrorCode close_code = Os().Close(ch.handle);
  ch.handle = -1;
  if (!code) code = close_code;
  if (code) {
    Abandon(ch);
    Fail(code);
    return false;
  }
  out.temp = std::move(ch.temp);
  out.target = std::move(ch.target);
  out.directory = std::move(ch.directory);
  out.create_new = ch.create_new;
  out.handle = -1;
  out.content.clear();
  Reset(ch);
  return true;
}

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
// when a file that appeared since a create's open kept the name.
ErrorCode Place(Prepared& p, bool& placed) {
  placed = true;
  if (p.temp.empty()) {
    // In place, with its room taken while it was prepared: the new content
    // goes over the old from the start, and the file is cut to its new
    // length last.  Where the file system can't make room first, the old
    // content goes before the new one is written.  A kill midway still
    // cuts it short.
    const std::size_t size = p.content.size();
    const bool reserved = p.reserved;
    ErrorCode code = reserved ? 0 : Os().Truncate(p.handle, 0);
    if (!code) code = Os().Write(p.handle, p.content.data(), p.content.size());
    if (!code && reserved) code = Os().Truncate(p.handle, size);
    if (!code) code = Os().Sync(p.handle);
    const ErrorCode close_code = Os().Close(p.handle);
    p.handle = -1;
    return code ? code : close_code;
  }
  if (!kMayReplaceInOneStep || !Os().ReplacesInOneStep()) return PlaceInTwoSteps(p, placed);
  ErrorCode code = 0;
  if (p.create_new) {
    // A file that appeared since the open (another run's, say) stays: the
    // first one wins.
    code = Os().PlaceNew(p.temp, p.target, placed);
    if (!code && !placed) {
      Os().Remove(p.temp);
      return 0;
    }
  } else {
    code = Os().Rename(p.temp, p.target);
  }
  if (code) {
    Os().Remove(p.temp);
    return code;
  }
  return Os().SyncDirectory(p.directory);
}

// The files quell writes into a drop directory.
constexpr std::string_view kFiles[] = {"DOOR.SYS", "USERINFO.DAT", "QUELL.DAT"};

}  // namespace

namespace {

// One file's two-step leftovers; false after a failing drive (reported).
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
    Fail(code);
    return false;
  }
  return true;
}

}  // namespace

void SettleTwoStepSaves(const std::string& host) {
  std::string unfinished, complete;
  for (std::string_view name : kFiles)
    if (!SettleTwoStepSave(host, name, unfinished, complete)) return;
}

bool ClearLeftovers(const std::string& host, std::string_view name) {
  std::string first, second;
  if (!kMayReplaceInOneStep || !Os().ReplacesInOneStep()) return SettleTwoStepSave(host, name, first, second);
  if (!HoldsLockOn(host)) return false;  // the run's own temporary names there
  LockedTempName(host, name, first);
  const ErrorCode code = Os().Remove(first);
  if (code != kFileNotFound && IsDeviceFailure(code)) {
    const FileNote note(FileOp::Delete, first, first);
    Fail(code);
  }
  return false;
}

namespace {

bool HeldTemp(const std::string& temp) {
  for (int i = 0; i < g_held_count; ++i)
    if (g_prepared[static_cast<std::size_t>(i)].held && g_prepared[static_cast<std::size_t>(i)].temp == temp)
      return true;
  return false;
}

// What the end of a run does to files still held: the new files go, and
// the originals stay as they were.
void DropHeldFiles() {
  for (int i = 0; i < g_held_count; ++i) {
    Prepared& p = g_prepared[static_cast<std::size_t>(i)];
    if (!p.held) continue;
    p.held = false;
    if (p.handle >= 0) Os().Close(p.handle);
    p.handle = -1;
    if (!p.temp.empty()) Os().Remove(p.temp);
  }
  g_held_count = 0;
}

}  // namespace

void CloseFile(int channel) {
  NoteChannelUse(FileOp::Close, channel);
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode == Mode::Closed) return;
  if (ch->mode == Mode::Reading) {
    const ErrorCode code = Os().Close(ch->handle);
    Reset(*ch);
    if (code) Fail(code);
    return;
  }
  Prepared p;
  if (!Finish(*ch, p)) return;
  bool placed;
  if (const ErrorCode code = Place(p, placed)) Fail(code);  // named by the channel's file
}

int HoldFile(int channel) {
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Writing) {
    CloseFile(channel);
    return 0;
  }
  if (g_held_count == kMostHeld) {  // no caller holds more: a slip, not a state of the disk
    CloseFile(channel);
    return 0;
  }
  Prepared& p = g_prepared[static_cast<std::size_t>(g_held_count)];
  if (!Finish(*ch, p)) return 0;
  p.held = true;
  return ++g_held_count;
}

bool PlaceFile(int held) {
  if (held < 1 || held > g_held_count) return false;
  Prepared& p = g_prepared[static_cast<std::size_t>(held - 1)];
  if (!p.held) return false;
  p.held = false;
  // Long after the file was written: the failure is named by the file here.
  const unsigned long kept = HostErrorsKept();
  bool placed = false;
  if (const ErrorCode code = Place(p, placed)) {
    FailPlacing(code, p.temp.empty(), p.create_new, p.target, kept);
    return false;
  }
  return placed;
}

void BreakWritingChannels() {
  for (int channel = 1; channel <= g_highest; ++channel) {
    Channel* ch = Lookup(channel);
    if (ch->mode == Mode::Writing) ch->broken = true;
  }
}

void CloseAllFiles() {
  for (int channel = 1; channel <= g_highest; ++channel) CloseFile(channel);
  // The end of the run: nothing held is put in place any more, and other
  // runs may have the drop directory.
  DropHeldFiles();
  UnlockDropDirectories();
}

bool HostFileOpen(const std::string& host_path) {
  return OpenOnOtherChannel(host_path, nullptr, /*writers_only=*/false);
}

void DeleteFile(const std::string& path) {
  const FileNote note(FileOp::Delete, path);
  ResolvedPath resolved;
  std::vector<std::string> matches;
  ErrorCode code = ResolvePath(path, /*allow_wildcards=*/true, resolved);
  if (!code) code = MatchingPlainFiles(resolved, nullptr, &matches);
  if (code) return Fail(code);
  if (matches.empty()) return Fail(kFileNotFound);
  for (const std::string& host : matches)
    if (HostFileOpen(host)) return Fail(kFileAlreadyOpen);
  for (const std::string& host : matches) {
    EntryInfo info;
    if ((code = Os().Probe(host, info))) return Fail(code);
    if (info.kind == EntryKind::Regular && (info.mode & 0222) == 0) return Fail(kPathFileAccessError);
    if ((code = Os().Remove(host))) return Fail(code);
  }
}

}  // namespace quell
