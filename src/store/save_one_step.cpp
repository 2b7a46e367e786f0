// The one-step save: the whole new file takes its original's name by one
// rename (or, for a file that was missing at the open, only while the name
// is still free), and the directory is synced after it.  Not in a build for
// a host whose rename can't replace a file (DOS).
#include "platform/platform.h"
#include "store/channel_state.h"
#include "store/dir_handles.h"

namespace quell::store_detail {

ErrorCode PlaceInOneStep(Prepared& p, bool& placed) {
  ErrorCode code = 0;
  if (p.create_new) {
    // A file that appeared since the open (another run's, say) stays: the
    // first one wins.
    code = PlaceNewFile(p.temp, p.target, placed);
    if (!code && !placed) {
      RemoveFile(p.temp);
      return 0;
    }
  } else {
    code = RenameFile(p.temp, p.target);
  }
  if (code) {
    RemoveFile(p.temp);
    return code;
  }
  return SyncDirectoryOf(p.directory);
}

}  // namespace quell::store_detail
