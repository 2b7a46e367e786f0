/*
 * A ring of four slots, indexed by a running serial, overwrites its oldest host error and is
 * searched newest first.
 */
#include "base/host_errors.h"

namespace quell {
namespace {

struct Kept {
  unsigned long number = 0;
  ErrorCode code = 0;
  unsigned long serial = 0;  // 1 for the first error kept; 0: empty
};
constexpr unsigned long kKept = 4;
Kept g_kept[kKept]{};

}  // namespace

void KeepHostError(unsigned long number, ErrorCode code) {
  const unsigned long serial = ++base_detail::g_host_errors_kept;
  g_kept[serial % kKept] = {number, code, serial};
}

bool FindHostError(ErrorCode code, unsigned long kept_before, unsigned long& number) {
  if (code == 0) return false;
  const unsigned long last = base_detail::g_host_errors_kept;
  // With last 6 and kept_before 0 this tries serials 6 down to 3; last - kKept would wrap around
  // while fewer than four are kept.
  for (unsigned long serial = last; serial > kept_before && serial + kKept > last; --serial) {
    const Kept& k = g_kept[serial % kKept];
    if (k.serial == serial && k.code == code) {
      number = k.number;
      return true;
    }
  }
  return false;
}

}  // namespace quell
