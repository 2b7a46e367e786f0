// The host errors kept for failure reports, on every host.
#include <array>

#include "platform/errors.h"

namespace quell {
namespace {

struct Kept {
  unsigned long number = 0;
  ErrorCode code = 0;
  unsigned long serial = 0;  // 1 for the first error kept; 0: empty
};
std::array<Kept, 4> g_kept{};

}  // namespace

void KeepHostError(unsigned long number, ErrorCode code) {
  const unsigned long serial = ++platform_detail::g_host_errors_kept;
  g_kept[serial % g_kept.size()] = {number, code, serial};
}

std::string HostErrorReason(ErrorCode code, unsigned long kept_before) {
  if (code == 0) return {};
  const unsigned long last = platform_detail::g_host_errors_kept;
  for (unsigned long serial = last; serial > kept_before && serial + g_kept.size() > last; --serial) {
    const Kept& k = g_kept[serial % g_kept.size()];
    if (k.serial == serial && k.code == code) return HostErrorText(k.number);
  }
  return {};
}

}  // namespace quell
