// The in-place rewrite, for a file that no new file may replace (several
// hard links, an owner or access rights a new file can't keep, a directory
// that takes no new file, a mount point): the new content is held in memory
// with the original open, its room is taken on the disk before anything is
// placed, and it goes over the original in one go when the file is put in
// place.
#include <string>
#include <utility>

#include "platform/platform.h"
#include "store/channel_state.h"

namespace quell::store_detail {

ErrorCode FinishInPlace(Channel& ch, Prepared& out) {
  ErrorCode code = WriteOut(ch, ch.buffer, ch.count);
  // The room for the new content is taken now, while nothing is placed
  // yet, so that a full disk or a size limit fails the run before any
  // file changes; the file keeps its length and bytes meanwhile.
  bool reserved = false;
  if (!code) code = Os().Reserve(ch.handle, ch.pending.size(), reserved);
  if (code) return code;
  out.temp.clear();
  out.target = std::move(ch.name);
  out.directory.clear();
  out.create_new = false;
  out.handle = ch.handle;
  out.content = std::move(ch.pending);
  out.reserved = reserved;
  out.keep_time = ch.keep_time;
  ch.handle = -1;
  Reset(ch);
  return 0;
}

ErrorCode PlaceInPlace(Prepared& p) {
  // With its room taken while it was prepared, the new content goes over
  // the old from the start, and the file is cut to its new length last.
  // Where the file system can't make room first, the old content goes
  // before the new one is written.  A kill midway still cuts it short.
  const std::size_t size = p.content.size();
  const bool reserved = p.reserved;
  ErrorCode code = reserved ? 0 : Os().Truncate(p.handle, 0);
  if (!code) code = Os().Write(p.handle, p.content.data(), p.content.size());
  if (!code && reserved) code = Os().Truncate(p.handle, size);
  if (!code) KeepTime(p.handle, p.keep_time, p.target);
  if (!code) code = Os().Sync(p.handle);
  const ErrorCode close_code = Os().Close(p.handle);
  p.handle = -1;
  return code ? code : close_code;
}

}  // namespace quell::store_detail
