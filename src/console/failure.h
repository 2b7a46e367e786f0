// Failure codes and the handlers that take them.
//
// A failing operation calls Fail with its code and the handler in force
// decides: ErrorTrap (once installed) ends the run with a message, or lets it
// go on for code 53; without it the failure is reported by FailUntrapped and
// the run ends with status 255.  Fail returns only when the run goes on, and
// the operation then stops with no further effect.
#pragma once

#include <source_location>
#include <string>

#include "console/failure_codes.h"
#include "platform/platform.h"

namespace quell {

const char* FailureText(ErrorCode code);

// The identification printed after " at address ": a number for the source
// file and the line of the failing step.
struct FailurePlace {
  unsigned segment = 0;
  unsigned offset = 0;
};
FailurePlace PlaceOf(const std::source_location& where);

void Fail(ErrorCode code, std::source_location where = std::source_location::current());

// A failure at a place that cannot go on: an allocation that found no
// memory, a check inside the library.  Handled as Fail handles it, except
// that a file being written is dropped, not put in place, and the run ends
// here even where the handler in force would let it go on.
[[noreturn]] void FailHere(ErrorCode code, std::source_location where = std::source_location::current());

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

// Clears the screen and shows message and "Cannot continue."; a failing step
// inside is skipped.  Returns to its caller.
void ShowFatal(const std::string& message);

[[noreturn]] void FailUntrapped(ErrorCode code, FailurePlace place);

// Ends the process: every channel is closed first (writing out what is
// buffered), with no trap in force.
[[noreturn]] void EndProcess(int status);

// Back to the state of a fresh start (for tests that run the logic in-process).
void ResetFailureState();

}  // namespace quell
