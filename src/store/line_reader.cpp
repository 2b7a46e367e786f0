// The line reader: the one core (TakeLines) that every read of a line goes
// through, ReadTextLine, AtEndOfFile and ReadTextLines alike.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/file_notes.h"
#include "base/failure.h"
#include "platform/platform.h"
#include "store/channel_state.h"
#include "store/channels.h"
#include "store/text.h"

namespace quell {
namespace {
using namespace store_detail;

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
      ch.at_end = ch.reshaped = true;  // which gets an end it didn't have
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
    if (byte == 0) {  // NUL never reaches the line
      ch.reshaped = true;
      continue;
    }
    if (byte == '\n') {
      end = LineEnd::kLf;
      break;
    }
    // A CR: an LF right after it belongs to the line end.
    const int next = Peek(ch, code);
    if (code) break;
    if (next == '\n') ++ch.pos;
    else ch.reshaped = true;  // a lone CR goes back as CR LF
    if (next < 0 || next == kCtrlZ) ch.at_end = true;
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
        Fail(code).Stop();
      }
      ++n;
    }
    if (n == max) return n;
    // The end test after each line, as AtEndOfFile makes it.
    const bool nothing = NothingLeft(ch, code);
    if (code) Fail(code).Stop();
    if (code || nothing) return n;
  }
}

}  // namespace

bool ReadTextLine(int channel, std::string& line) {
  NoteChannelUse(FileOp::Read, channel);
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Reading) {
    Fail(kBadFileNumber).Stop();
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
    Fail(kBadFileNumber).Stop();
    return true;
  }
  if (!ch->at_end && ch->pos < ch->count) return static_cast<unsigned char>(ch->buffer[ch->pos]) == kCtrlZ;
  ErrorCode code = 0;
  const bool nothing = NothingLeft(*ch, code);
  if (code) {
    Fail(code).Stop();
    return true;
  }
  return nothing;
}

bool ReadAsFound(int channel) {
  const Channel* ch = Lookup(channel);
  return ch && ch->mode == Mode::Reading && !ch->reshaped;
}

int ReadTextLines(int channel, std::string& bytes, LineSpan* spans, int max) {
  NoteChannelUse(FileOp::Read, channel);
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Reading) {
    // The misuse, reported as the read and the end test after it report it.
    Fail(kBadFileNumber).Stop();
    spans[0] = {0, kLineNotRead};
    AtEndOfFile(channel);
    return 1;
  }
  const int n = TakeLines(*ch, bytes, spans, max);
  return n == max && !AtEndOfFile(channel) ? max + 1 : n;
}

}  // namespace quell
