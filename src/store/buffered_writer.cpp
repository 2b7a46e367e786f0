// The buffered writer: each channel's 512 bytes, written out as they fill,
// and the failure of a write, which keeps a partial file from ever
// replacing its original.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/file_notes.h"
#include "base/failure.h"
#include "platform/platform.h"
#include "store/channel_state.h"
#include "store/channels.h"

namespace quell::store_detail {
namespace {

// Whether text can take more bytes.  Growing needs new memory, which is
// asked for first: running out is code 14 before the text changes.
bool RoomFor(const std::string& text, std::size_t more) {
  const std::size_t need = text.size() + more;
  if (need <= text.capacity()) return true;
  return Os().RoomForText(std::max(need, 2 * text.capacity()) + 1);
}

}  // namespace

ErrorCode KeepPending(Channel& ch, const char* data, std::size_t size) {
  if (!RoomFor(ch.pending, size)) return kOutOfStringSpace;
  ch.pending.append(data, size);
  return 0;
}

namespace {

// A write failure: "disk full" closes the channel at once; any other failure
// leaves it open but marked, so that closing it never puts a partial file in
// place of the original.
void WriteFailed(Channel& ch, ErrorCode code) {
  ch.broken = true;
  if (code == kDiskFull) Abandon(ch);
  Fail(code).Stop();
}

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

}  // namespace quell::store_detail

namespace quell {
using namespace store_detail;

void WriteTextLine(int channel, std::string_view text, LineEnd end) {
  NoteChannelUse(FileOp::Put, channel);
  Channel* ch = Lookup(channel);
  if (!ch || ch->mode != Mode::Writing) return Fail(kBadFileNumber).Stop();
  const std::string_view tail = LineEndBytes(end);
  const std::size_t size = text.size();
  if (ch->count + size + tail.size() < kBufferSize) {  // the usual case: the line fits
    char* out = ch->buffer + ch->count;
    std::memcpy(out, text.data(), size);
    out += size;
    out = PutLineEnd(out, end);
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
  if (!ch || ch->mode != Mode::Writing) return Fail(kBadFileNumber).Stop();
  if (ErrorCode code = Put(*ch, bytes.data(), bytes.size())) WriteFailed(*ch, code);
}

}  // namespace quell
