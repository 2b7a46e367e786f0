/*
 * Checks how host errno values turn into the editor's numeric failure codes, how those codes read
 * as text, and how the host's own reason is kept beside them. MapErrno returns a code and also
 * records the error. HostErrorReason then looks a reason up by code, either in the whole record or
 * only past a mark taken from HostErrorsKept. No test here clears that record, so the tests make
 * the errors they ask about or take a mark first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "console/failure.h"
#include "platform/errors.h"

namespace quell {
namespace {

TEST(ErrnoTable, MapsHostErrorsOntoFailureCodes) {
  struct Row {
    int error;
    IoCall call;
    ErrorCode code;
  };
  // The call matters as much as the errno: ENOSPC gives 61 while writing, syncing or closing, but
  // 67 when a file is being created.
  const Row rows[] = {
      {ENOENT, IoCall::Open, 53},      {ENOENT, IoCall::Create, 76},   {ENOTDIR, IoCall::Open, 76},
      {ELOOP, IoCall::Open, 76},       {EACCES, IoCall::Open, 75},     {EPERM, IoCall::Remove, 75},
      {EISDIR, IoCall::Open, 75},      {EROFS, IoCall::Create, 70},    {ETXTBSY, IoCall::Open, 70},
      {EBUSY, IoCall::Open, 70},       {EMFILE, IoCall::Open, 67},     {ENFILE, IoCall::Create, 67},
      {ENOSPC, IoCall::Write, 61},     {ENOSPC, IoCall::Sync, 61},     {ENOSPC, IoCall::Close, 61},
      {ENOSPC, IoCall::Create, 67},    {EDQUOT, IoCall::Write, 61},    {EDQUOT, IoCall::Create, 67},
      {EIO, IoCall::Read, 57},         {ENOMEDIUM, IoCall::Probe, 71}, {EMEDIUMTYPE, IoCall::Open, 72},
      {ENXIO, IoCall::Open, 68},       {ENODEV, IoCall::Open, 68},     {ENAMETOOLONG, IoCall::Open, 64},
      {EFBIG, IoCall::Write, 61},      {EINVAL, IoCall::Open, 53},     {EINVAL, IoCall::Create, 67},
      {EINVAL, IoCall::Write, 75},     {EINVAL, IoCall::Rename, 75},
      // A file too large for the call is there: never "not found".
      {EOVERFLOW, IoCall::Open, 75},   {EOVERFLOW, IoCall::Probe, 75}, {EOVERFLOW, IoCall::Read, 75},
  };
  for (const Row& r : rows) EXPECT_EQ(MapErrno(r.error, r.call), r.code) << "errno " << r.error;
}

TEST(FailureText, NamesEveryCodeTheEditorRaises) {
  EXPECT_STREQ(FailureText(53), "File not found");
  EXPECT_STREQ(FailureText(62), "Input past end of file");
  EXPECT_STREQ(FailureText(75), "Path/File access error");
  EXPECT_STREQ(FailureText(kTooManyLines), "Subscript out of range");
  EXPECT_STREQ(FailureText(99), "Unprintable error");
  // Asks only that these codes have a text of their own, since 99 above shows what a code without
  // one gets.
  for (ErrorCode code : {5, 14, 25, 52, 55, 57, 61, 64, 67, 68, 70, 71, 72, 76})
    EXPECT_STRNE(FailureText(code), "Unprintable error") << code;
}

// The host's own reason travels with the code it was mapped onto, so that
// the report of a failure can give it.
TEST(HostErrors, TheReasonOfTheLatestErrorOfThatCode) {
  // The two errors land on different codes, so the later ENOENT must not hide the EROFS reason.
  MapErrno(EROFS, IoCall::Create);   // the failure...
  MapErrno(ENOENT, IoCall::Probe);   // ...then a look that only asks whether a name is taken
  EXPECT_EQ(HostErrorReason(kPermissionDenied), std::strerror(EROFS));
  EXPECT_EQ(HostErrorReason(kFileNotFound), std::strerror(ENOENT));
  MapErrno(EACCES, IoCall::Open);
  MapErrno(EPERM, IoCall::Remove);  // the same code, later
  // EACCES and EPERM both map to 75, and the newer one answers.
  EXPECT_EQ(HostErrorReason(kPathFileAccessError), std::strerror(EPERM));
  EXPECT_EQ(HostErrorReason(0), "");
}

TEST(HostErrors, OnlyThoseKeptSinceAnOperationBegan) {
  MapErrno(EACCES, IoCall::Probe);  // before the operation
  // The mark hides the earlier EACCES from lookups that pass it; a lookup without a mark still
  // finds it below.
  const unsigned long before = HostErrorsKept();
  EXPECT_EQ(HostErrorReason(kPathFileAccessError, before), "");
  MapErrno(ENOSPC, IoCall::Write);
  EXPECT_EQ(HostErrorReason(kDiskFull, before), std::strerror(ENOSPC));
  EXPECT_EQ(HostErrorReason(kPathFileAccessError, before), "");
  EXPECT_EQ(HostErrorReason(kPathFileAccessError), std::strerror(EACCES));
}

TEST(HostErrors, AFewAreKept) {
  MapErrno(EIO, IoCall::Read);
  // Repeats of one error take up places too, so eight of them push the EIO out.
  for (int i = 0; i < 8; ++i) MapErrno(ENOENT, IoCall::Probe);
  EXPECT_EQ(HostErrorReason(kDeviceIoError), "") << "an error from long ago is no reason for a failure now";
}

TEST(HostErrors, NoErrorIsNoneKept) {
  const unsigned long before = HostErrorsKept();
  EXPECT_EQ(MapErrno(0, IoCall::Read), 0);
  // An errno of 0 must not move the count, or marks would take a success for a failure.
  EXPECT_EQ(HostErrorsKept(), before);
}

}  // namespace
}  // namespace quell
