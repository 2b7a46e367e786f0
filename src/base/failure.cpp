#include "base/failure.h"

#include <cstdlib>
#include <cstring>
#ifndef QUELL_DOS
#include <new>
#endif

#include "base/file_notes.h"

namespace quell {
namespace {

enum class TrapState { NotInstalled, Installed, Handling };

TrapState g_trap = TrapState::NotInstalled;
ErrorCode g_error_code = 0;
int g_passing = 0;              // FailuresPass objects alive
unsigned char g_noting = 0;     // FailuresNoted objects alive
ErrorCode g_noted = 0;          // the first failure they saw
bool g_not_found_ends = false;  // code 53 ends the run like any other
bool g_failing_here = false;    // FailHere is handling its failure
constinit const FailureHooks kNoHooks{};
const FailureHooks* g_hooks = &kNoHooks;

#ifndef QUELL_DOS
// Enough for the FATAL screen, the report and the diagnostic line.  (On DOS
// the check for room of every text keeps such a reserve already.)
constexpr std::size_t kReserveBytes = 16 * 1024;
char* g_reserve = nullptr;
#endif

// The room that ending the run after a failure may need.
void FreeReserve() {
#ifndef QUELL_DOS
  delete[] g_reserve;
  g_reserve = nullptr;
#endif
}

[[noreturn]] void Exit(int status) {
  if (g_hooks->exit) g_hooks->exit(status);
  std::abort();  // not reached: the exit hook never returns
}

[[noreturn]] void ErrorTrap(ErrorCode code) {
  if (g_hooks->trapped_end) g_hooks->trapped_end(code);
  EndProcess(0);
}

}  // namespace

FailurePlace PlaceOf(const std::source_location& where) {
  // The base name of the source file, hashed to four hex digits, and the line.
  const char* file = where.file_name();
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  unsigned hash = 0;
  for (const char* p = file; *p; ++p) hash = (hash * 31u + static_cast<unsigned char>(*p)) & 0xFFFFu;
  return {hash, static_cast<unsigned>(where.line()) & 0xFFFFu};
}

void SetFailureHooks(const FailureHooks& hooks) { g_hooks = &hooks; }

Stopped Fail(ErrorCode code, std::source_location where) {
  if (g_noting) {
    if (!g_noted) NoteFailure(code), g_noted = code;
    return {};
  }
  if (g_passing) return {};
  NoteFailure(code);
  g_error_code = code;
  if (g_trap == TrapState::Installed) {
    g_trap = TrapState::Handling;
    // Under the trap a code 53 lets the run go on only from an open: its
    // channel stays closed, and the first use of it ends the run quietly
    // (52).  From a sync, a rename or a close the file has not taken its new
    // content, and going on would end as if it had.
    if (code != kFileNotFound || g_not_found_ends || !NotingAnOpen()) {
      FreeReserve();
      ErrorTrap(code);
    }
    // Code 53: the failing operation counts as done and the run goes on.
    g_trap = TrapState::Installed;
    return {};
  }
  FreeReserve();
  if (g_hooks->untrapped_end) g_hooks->untrapped_end(code, PlaceOf(where));
  Exit(255);
}

void FailHere(ErrorCode code, std::source_location where) {
  // What was being written when this came is incomplete.
  if (g_hooks->break_writing) g_hooks->break_writing();
  if (!g_failing_here) {
    g_failing_here = true;
    Fail(code, where).Stop();
  }
  // Fail came back (ShowFatal's own handler, or the files being closed for
  // the end), or memory ran out again while this failure was handled: the
  // run ends now, asking for nothing more.
  Exit(g_trap == TrapState::NotInstalled ? 255 : 0);
}

[[gnu::cold]] Stopped FailPlacing(ErrorCode code, bool in_place, bool created, const std::string& host,
                                  unsigned long kept_before) {
#ifndef QUELL_DOS  // no line for a log on DOS: nothing to name the file in
  const FileNote note(in_place ? FileOp::Rewrite : created ? FileOp::Create : FileOp::Replace, {}, host, 0,
                      kept_before);
#else
  (void)in_place, (void)created, (void)host, (void)kept_before;
#endif
  // A file put in place is past its open: a 53 here ends the run too.
  EndRunOnNotFound(true);
  Fail(code).Stop();
  EndRunOnNotFound(false);
  return {};
}

void KeepMemoryReserve() {
  // DOS's own operator new comes to FailHere itself (platform/dos/runtime.cpp).
#ifndef QUELL_DOS
  std::set_new_handler([] { FailHere(kOutOfStringSpace); });
  if (!g_reserve) g_reserve = new char[kReserveBytes];
#endif
}

ErrorCode LastErrorCode() { return g_error_code; }

void EndRunOnNotFound(bool on) { g_not_found_ends = on; }

void InstallErrorTrap() {
  g_trap = TrapState::Installed;
  g_error_code = 0;
}

FailuresPass::FailuresPass() { ++g_passing; }
FailuresPass::~FailuresPass() { --g_passing; }

FailuresNoted::FailuresNoted() {
  if (g_noting++ == 0) g_noted = 0;
}
FailuresNoted::~FailuresNoted() { --g_noting; }
ErrorCode FailuresNoted::code() const { return g_noted; }

void CloseChannels() {
  if (g_hooks->close_channels) g_hooks->close_channels();
}

void CloseChannelsAtEnd() {
  const FailuresPass passing;
  CloseChannels();
}

void EndProcess(int status) {
  g_trap = TrapState::NotInstalled;
  CloseChannels();
  Exit(status);
}

void ResetFailureState() {
  ResetFileNotes();
  g_trap = TrapState::NotInstalled;
  g_error_code = 0;
  g_passing = 0;
  g_noting = 0;
  g_noted = 0;
  g_not_found_ends = false;
  g_failing_here = false;
}

}  // namespace quell
