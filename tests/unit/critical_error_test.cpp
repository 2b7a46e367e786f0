// What a critical error under DOS becomes: the first matching rule wins.
#include <gtest/gtest.h>

#include "platform/dos/dos_errors.h"

namespace quell {
namespace {

TEST(CriticalError, FirstMatchingRuleWins) {
  struct Row {
    unsigned hardware;  // the handler's DI
    unsigned extended;  // DOS's extended error
    ErrorCode code;
  };
  const Row rows[] = {
      {0x0C, 0x20, 70},  // a sharing violation, whatever the hardware said
      {0x02, 0x21, 70},  // a lock violation comes before "not ready"
      {0x00, 0x13, 70},  // write-protected
      {0x01, 0x14, 68},  // unknown unit
      {0x0A, 0x1D, 25},  // write fault
      {0x02, 0x15, 71},  // not ready
      {0x07, 0x1A, 72},  // unknown media
      {0x04, 0x17, 57},  // CRC error
      {0x06, 0x19, 57},  // seek error
      {0x08, 0x1B, 57},  // sector not found
      {0x0B, 0x1E, 57},  // read fault
      {0x0C, 0x1F, 57},  // general failure
      {0xFF02, 0x15, 71},  // only DI's low byte counts
  };
  for (const Row& r : rows)
    EXPECT_EQ(MapCriticalError(r.hardware, r.extended), r.code) << "DI " << r.hardware << ", extended " << r.extended;
}

}  // namespace
}  // namespace quell
