// Fail and the trap: how a failing operation ends the run, or lets it go on.
//
// A failing operation calls Fail with its code and the handler in force
// decides: the trap (once installed) ends the run with a message, or lets it
// go on for code 53 from an open; without the trap the failure is reported
// and the run ends with status 255.  Fail comes back only when the run goes
// on, and hands back a Stopped that the caller must take: the failing
// operation then ends with no further effect.
//
// What is shown on the screen, how the channels are closed and how the
// process ends live above this floor; control/ hands them in at start
// (SetFailureHooks).
#pragma once

#include <source_location>
#include <string>

#include "base/failure_codes.h"

namespace quell {

// What Fail hands back on coming back: the failing operation stops here.
// Written `return Fail(code).Stop();` (or `.Stop()` before the caller's
// own `return`), so that no caller can fail and carry on by accident.
class [[nodiscard("the run goes on: the failing operation must stop")]] Stopped {
 public:
  constexpr void Stop() const {}
};

// The identification printed after " at address ": a number for the source
// file and the line of the failing step.
struct FailurePlace {
  unsigned segment = 0;
  unsigned offset = 0;
};
FailurePlace PlaceOf(const std::source_location& where);

Stopped Fail(ErrorCode code, std::source_location where = std::source_location::current());

// A failure at a place that cannot go on: an allocation that found no
// memory, a check inside the library.  Handled as Fail handles it, except
// that a file being written is dropped, not put in place, and the run ends
// here even where the handler in force would let it go on.
[[noreturn]] void FailHere(ErrorCode code, std::source_location where = std::source_location::current());

// Fails with the failure of putting a finished file in place, named by
// that file (rewritten in place, created, or replacing the original); the
// host's reason is among those kept after `kept_before`.  Past its open, a
// 53 here ends the run too.
Stopped FailPlacing(ErrorCode code, bool in_place, bool created, const std::string& host, unsigned long kept_before);

// The parts of ending a run that live above this floor.  Each must be set
// before the first failure; the ending ones may return, and the process then
// ends here all the same.
struct FailureHooks {
  // The trap ends the run for `code`: its report and screen.
  void (*trapped_end)(ErrorCode code) = nullptr;
  // No trap: the report of the failure at `place`, up to the end of the
  // process (status 255).
  void (*untrapped_end)(ErrorCode code, FailurePlace place) = nullptr;
  // Writes out what is buffered and closes every channel.
  void (*close_channels)() = nullptr;
  // Drops every file being written: what it holds is incomplete.
  void (*break_writing)() = nullptr;
  // Ends the process with `status`.
  void (*exit)(int status) = nullptr;
};
// Keeps a reference: the hooks live for the run (a constant of control/).
void SetFailureHooks(const FailureHooks& hooks);

// Called first thing in a run: sets a little memory aside, given back at the
// first failure so that its message and report can still be made, and has
// an allocation that finds no memory end the run with code 14.
void KeepMemoryReserve();

// The code of the failure handled last (0 = none since the trap was installed).
ErrorCode LastErrorCode();

void InstallErrorTrap();

// While on, the trap ends the run for code 53 too, with the message of the
// other codes: for a step that must not count as done when it failed.
void EndRunOnNotFound(bool on);

// While one lives, a failure is passed over: Fail comes back at once and the
// failing step is skipped (the FATAL screen's own handler, and the closing
// of the channels at the end of a failed run).
class FailuresPass {
 public:
  FailuresPass();
  ~FailuresPass();
  FailuresPass(const FailuresPass&) = delete;
  FailuresPass& operator=(const FailuresPass&) = delete;
};

// While one lives, a failure is noted as any other (the first one only, its
// code kept) and Fail comes back at once, the failing step skipped: --check
// reads through the apply's own loaders and guards so, and tells what they
// would refuse without ending its run.
class FailuresNoted {
 public:
  FailuresNoted();
  ~FailuresNoted();
  FailuresNoted(const FailuresNoted&) = delete;
  FailuresNoted& operator=(const FailuresNoted&) = delete;
  // The first failure's code, 0 while none came.
  ErrorCode code() const;
};

// Closes every channel, writing out what is buffered.
void CloseChannels();
// The same with failures passed over: a failure while closing has nowhere
// left to go.
void CloseChannelsAtEnd();

// Ends the process: every channel is closed first (writing out what is
// buffered), with no trap in force.
[[noreturn]] void EndProcess(int status);

// Back to the state of a fresh start (for tests that run the logic
// in-process): the trap, the codes, the file notes.
void ResetFailureState();

}  // namespace quell
