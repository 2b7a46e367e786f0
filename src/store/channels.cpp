#include "store/channels.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "console/failure.h"
#include "platform/platform.h"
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
  // Writing in place: the old content is still there until the first data
  // goes to the disk.
  bool replace_pending = false;
  bool broken = false;    // a write failed: the new file must not replace the old
  std::string temp;       // the new file beside the original ("" = in place)
  std::string target;     // the file that the new one replaces at close
  std::string directory;  // where both live, synced after the rename
};

// A channel's state is made when it is first opened: a run uses one or two
// of them, and nothing is built or touched for the rest.
std::array<std::unique_ptr<Channel>, kChannels + 1> g_channels;
int g_highest = 0;  // no channel above this one has ever been opened
Channel g_never_opened;  // stands for every channel not made yet (always closed)

Channel* Lookup(int channel) {
  if (channel < 1 || channel > kChannels) return nullptr;
  const auto& slot = g_channels[static_cast<std::size_t>(channel)];
  return slot ? slot.get() : &g_never_opened;
}

// The channel's state, made on first use, for an open.
Channel* Make(int channel) {
  auto& slot = g_channels[static_cast<std::size_t>(channel)];
  if (!slot) {
    slot = std::make_unique<Channel>();
    if (channel > g_highest) g_highest = channel;
  }
  return slot.get();
}

void Reset(Channel& ch) {
  ch.mode = Mode::Closed;
  ch.name.clear();
  ch.handle = -1;
  ch.count = ch.pos = 0;
  ch.at_end = ch.physical_end = ch.replace_pending = ch.broken = false;
  ch.temp.clear();
  ch.target.clear();
  ch.directory.clear();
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

// --- writing -----------------------------------------------------------------

ErrorCode WriteOut(Channel& ch, const char* data, std::size_t size) {
  if (ch.replace_pending) {
    if (ErrorCode code = Os().Truncate(ch.handle)) return code;
    ch.replace_pending = false;
  }
  return Os().Write(ch.handle, data, size);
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
    const Channel* ch = g_channels[static_cast<std::size_t>(n)].get();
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

// Creates the new file beside the original, under the name in ch.temp.
// Returns its code on failure (ch.temp is empty then).
ErrorCode CreateTemp(Channel& ch, const std::string& directory, const std::string& name,
                     std::uint32_t mode, int& handle) {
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
  if (!ClaimForOpen(channel)) return;  // the channel's failures come before the path's
  ResolvedPath resolved;
  if (ErrorCode code = ResolvePath(path, /*allow_wildcards=*/false, resolved)) return Fail(code);
  OpenForReading(resolved, channel);
}

void OpenForReading(const ResolvedPath& resolved, int channel) {
  Channel* ch = ClaimForOpen(channel);
  if (!ch) return;
  if (resolved.directory_missing) return Fail(kPathNotFound);
  if (resolved.info.kind == EntryKind::Missing) return Fail(kFileNotFound);
  if (OpenOnOtherChannel(resolved.host, ch, /*writers_only=*/true)) return Fail(kFileAlreadyOpen);
  int handle = -1;
  if (ErrorCode code = Os().OpenRead(resolved.host, handle)) return Fail(code);
  ch->mode = Mode::Reading;
  ch->name = resolved.host;
  ch->handle = handle;
}

void OpenForWriting(const std::string& path, int channel) {
  if (!ClaimForOpen(channel)) return;  // the channel's failures come before the path's
  ResolvedPath resolved;
  if (ErrorCode code = ResolvePath(path, /*allow_wildcards=*/false, resolved)) return Fail(code);
  OpenForWriting(resolved, channel);
}

void OpenForWriting(const ResolvedPath& resolved, int channel) {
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
    return;
  }
  if (info.kind != EntryKind::Regular) return Fail(kPathFileAccessError);  // a directory or a device
  // No write bit at all is the read-only attribute: refused for every user,
  // also where a rename could replace the file.
  if ((info.mode & 0222) == 0) return Fail(kPathFileAccessError);

  // Ask the system whether we may change the original before anything is
  // written: the rename would replace it regardless.
  if (ErrorCode code = Os().CheckWritable(resolved.host)) return Fail(code);

  // The new file goes beside the real file, also when the name is a link.
  std::string target = resolved.host;
  if (info.symlink && Os().RealPath(resolved.host, target) != 0) target = resolved.host;
  std::string dir, name;
  SplitHost(target, dir, name);

  int handle = -1;
  bool in_place = info.links > 1;  // a rename would split the hard links
  if (!in_place) {
    ErrorCode code = CreateTemp(*ch, dir, name, 0600, handle);
    if (code == kPathFileAccessError) {
      in_place = true;  // the directory doesn't let us add a file
    } else if (code) {
      ch->temp.clear();
      return Fail(code);
    } else if (const ErrorCode owned = Os().CopyOwnership(handle, info)) {
      Os().Close(handle);
      Os().Remove(ch->temp);
      ch->temp.clear();
      // Refused: the file would change hands, so the original itself is
      // rewritten instead.  Anything else is a failure of the disk.
      if (owned != kPathFileAccessError) return Fail(owned);
      in_place = true;
    }
  }
  if (in_place) {
    int original = -1;
    ch->temp.clear();
    if (ErrorCode code = Os().OpenWrite(resolved.host, WriteOpen::Existing, 0, original)) return Fail(code);
    ch->handle = original;
    ch->replace_pending = true;
  } else {
    ch->handle = handle;
    ch->target = std::move(target);
    ch->directory = std::move(dir);
  }
  ch->mode = Mode::Writing;
  ch->name = resolved.host;
}

namespace {

// The rest of a line that is not plain bytes and CR LF within the buffer,
// appended to out, where the line began at `start`: the bytes from the
// buffer's position up to plain begin it.  Returns the failure code, or 0.
ErrorCode TakeAwkwardLine(Channel* ch, std::size_t plain, std::string& out, std::size_t start) {
  ErrorCode code = 0;
  out.append(ch->buffer + ch->pos, plain - ch->pos);
  ch->pos = plain;
  for (;;) {
    if ((code = Fill(*ch))) break;
    if (ch->pos >= ch->count) {  // the physical end ends the line
      ch->at_end = true;
      break;
    }
    // Take a run of plain bytes at once.
    const std::size_t run =
        static_cast<std::size_t>(FindSpecial(ch->buffer + ch->pos, ch->buffer + ch->count) - ch->buffer);
    if (run > ch->pos) {
      if (out.size() - start + (run - ch->pos) > kMaxLineLength) {
        code = kIllegalFunctionCall;
        break;
      }
      out.append(ch->buffer + ch->pos, run - ch->pos);
      ch->pos = run;
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(ch->buffer[ch->pos]);
    if (byte == kCtrlZ) {  // the file ends here; nothing after it is read
      ch->at_end = true;
      break;
    }
    ++ch->pos;
    if (byte == 0) continue;  // NUL never reaches the line
    if (byte == 13) {
      const int next = Peek(*ch, code);
      if (code) break;
      if (next == 10) ++ch->pos;
      else if (next < 0 || next == kCtrlZ) ch->at_end = true;
      break;
    }
    // An LF that is not part of a line end is data, and so is a CR that
    // follows it at once.
    std::size_t add = 1;
    const int next = Peek(*ch, code);
    if (code) break;
    if (next == 13) add = 2;
    if (out.size() - start + add > kMaxLineLength) {
      code = kIllegalFunctionCall;
      break;
    }
    out += '\n';
    if (add == 2) {
      out += '\r';
      ++ch->pos;
    }
  }
  return code;
}

// The usual line: plain bytes, then CR LF, all in the buffer already.  False
// (nothing consumed) for anything else.
inline bool TakePlainLine(Channel& ch, std::string& line) {
  if (ch.at_end || ch.pos >= ch.count) return false;
  const char* start = ch.buffer + ch.pos;
  const char* end = ch.buffer + ch.count;
  const char* special = FindSpecial(start, end);
  if (end - special < 2 || special[0] != '\r' || special[1] != '\n') return false;
  // Clear and append: the slot keeps its storage, and nothing here can alias it.
  line.clear();
  line.append(start, static_cast<std::size_t>(special - start));
  ch.pos = static_cast<std::size_t>(special - ch.buffer) + 2;
  return true;
}

// Reads the next line of a channel open for reading and appends it to out.
// On a failure, reported here, out is as it was.
bool ReadLineInto(Channel* ch, std::string& out) {
  const std::size_t start = out.size();
  ErrorCode code = 0;
  if (ch->at_end || ch->pos >= ch->count) {
    const bool nothing = NothingLeft(*ch, code);
    if (code || nothing) {
      Fail(code ? code : kInputPastEnd);
      return false;
    }
  }
  const char* begin = ch->buffer + ch->pos;
  const char* end = ch->buffer + ch->count;
  const char* special = FindSpecial(begin, end);
  if (special == begin && *special == kCtrlZ) {  // nothing left after all
    Fail(kInputPastEnd);
    return false;
  }
  try {
    if (end - special >= 2 && special[0] == '\r' && special[1] == '\n') {
      out.append(begin, static_cast<std::size_t>(special - begin));
      ch->pos = static_cast<std::size_t>(special - ch->buffer) + 2;
      return true;
    }
    code = TakeAwkwardLine(ch, static_cast<std::size_t>(special - ch->buffer), out, start);
  } catch (const std::bad_alloc&) {
    code = kOutOfStringSpace;
  }
  if (code) {
    out.resize(start);
    Fail(code);
    return false;
  }
  return true;
}

}  // namespace

bool ReadTextLine(int channel, std::string& line) {
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Reading) {
    Fail(kBadFileNumber);
    return false;
  }
  if (TakePlainLine(*ch, line)) return true;
  std::string out;
  if (!ReadLineInto(ch, out)) return false;
  line = std::move(out);
  return true;
}

bool AtEndOfFile(int channel) {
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

void WriteTextLine(int channel, std::string_view text) {
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Writing) return Fail(kBadFileNumber);
  const std::size_t size = text.size();
  if (ch->count + size + 2 < kBufferSize) {  // the usual case: the line fits
    std::memcpy(ch->buffer + ch->count, text.data(), size);
    ch->buffer[ch->count + size] = '\r';
    ch->buffer[ch->count + size + 1] = '\n';
    ch->count += size + 2;
    return;
  }
  ErrorCode code = Put(*ch, text.data(), size);
  if (!code) code = Put(*ch, "\r\n", 2);
  if (code) WriteFailed(*ch, code);
}

int ReadTextLines(int channel, std::string& bytes, LineSpan* spans, int max) {
  Channel* ch = Lookup(channel);  // a channel's state stays where it is
  int n = 0;
  for (;;) {
    if (n == max) return max + 1;
    // An empty buffer is filled first.  A failed read counts as the general
    // reader's would: the line is not read, and the end test follows.
    if (ch && ch->mode == Mode::Reading && !ch->at_end && ch->pos >= ch->count && !ch->physical_end) {
      if (const ErrorCode code = Fill(*ch)) {
        Fail(code);
        spans[n++] = {0, kLineNotRead};
        if (AtEndOfFile(channel)) return n;
        continue;
      }
    }
    if (ch && ch->mode == Mode::Reading && !ch->at_end && ch->pos < ch->count) {
      // Plain lines ending in CR LF, as many as the buffer holds, are taken
      // where they lie and copied out in one piece with their line ends.
      const char* const from = ch->buffer + ch->pos;
      const char* const end = ch->buffer + ch->count;
      const std::size_t base = bytes.size();
      const char* p = from;
      while (n < max) {
        const char* special = FindSpecial(p, end);
        if (end - special < 2 || special[0] != '\r' || special[1] != '\n') break;
        spans[n++] = {base + static_cast<std::size_t>(p - from), static_cast<std::size_t>(special - p)};
        p = special + 2;
        if (p == end || static_cast<unsigned char>(*p) == kCtrlZ) break;
      }
      if (p != from) {
        bytes.append(from, static_cast<std::size_t>(p - from));
        ch->pos = static_cast<std::size_t>(p - ch->buffer);
        if (p == end) {  // the end test refills the buffer
          if (AtEndOfFile(channel)) return n;
          continue;
        }
        if (static_cast<unsigned char>(*p) == kCtrlZ) return n;
        if (n == max) continue;
        // The next line is not a plain one: the general reader takes it.
      }
    }
    // The general reader, straight into the bytes.
    const std::size_t offset = bytes.size();
    bool read;
    if (ch && ch->mode == Mode::Reading) {
      read = ReadLineInto(ch, bytes);
    } else {
      std::string line;
      read = ReadTextLine(channel, line);  // reports the misuse
    }
    if (read) {
      spans[n++] = {offset, bytes.size() - offset};
      bytes += "\r\n";
    } else {
      spans[n++] = {0, kLineNotRead};
    }
    if (AtEndOfFile(channel)) return n;
  }
}

void WriteTextBytes(int channel, std::string_view bytes) {
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Writing) return Fail(kBadFileNumber);
  if (ErrorCode code = Put(*ch, bytes.data(), bytes.size())) WriteFailed(*ch, code);
}

void CloseFile(int channel) {
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode == Mode::Closed) return;
  if (ch->mode == Mode::Reading) {
    const ErrorCode code = Os().Close(ch->handle);
    Reset(*ch);
    if (code) Fail(code);
    return;
  }
  if (ch->broken) return Abandon(*ch);  // the failure was reported already

  // Whatever fails from here on, the channel ends up closed.
  ErrorCode code = 0;
  if (ch->count > 0 || ch->replace_pending) code = WriteOut(*ch, ch->buffer, ch->count);
  ch->count = 0;
  if (!code) code = Os().Sync(ch->handle);
  const ErrorCode close_code = Os().Close(ch->handle);
  ch->handle = -1;
  if (!code) code = close_code;
  if (code) {
    Abandon(*ch);
    return Fail(code);
  }
  if (!ch->temp.empty()) {
    if ((code = Os().Rename(ch->temp, ch->target))) {
      Abandon(*ch);
      return Fail(code);
    }
    code = Os().SyncDirectory(ch->directory);
  }
  Reset(*ch);
  if (code) Fail(code);
}

void CloseAllFiles() {
  for (int channel = 1; channel <= g_highest; ++channel) CloseFile(channel);
}

bool HostFileOpen(const std::string& host_path) {
  return OpenOnOtherChannel(host_path, nullptr, /*writers_only=*/false);
}

void DeleteFile(const std::string& path) {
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
