// The state behind the numbered channels, shared by the files of store/ that
// work on it: the channel table (channel_table.cpp), the line reader
// (line_reader.cpp), the buffered writer (buffered_writer.cpp) and the saves
// (saves.cpp and the save_*.cpp of each way to put a file in place).  Not
// for use outside store/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "store/extra_names.h"
#include "store/line_ends.h"

namespace quell::store_detail {

constexpr std::size_t kBufferSize = 512;
constexpr int kChannels = 255;
constexpr unsigned char kCtrlZ = kEndOfFileByte;

enum class Mode { Closed, Reading, Writing };

struct Channel {
  Mode mode = Mode::Closed;
  std::string name;  // the full host name of the file
  int handle = -1;
  char buffer[kBufferSize];
  std::size_t count = 0;  // bytes in the buffer
  std::size_t pos = 0;    // next byte to hand out (reading)
  bool at_end = false;    // reading: the end or a Ctrl-Z has been met
  bool physical_end = false;
  bool broken = false;    // a write failed: the new file must not replace the old
  // Reading: a byte was dropped or a line end made up (a NUL, a lone CR,
  // a last line without its end), so the lines don't give the file back.
  bool reshaped = false;
  std::string temp;       // the new file beside the original ("" = in place)
  std::string target;     // the file that the new one replaces at close
  std::string directory;  // where both live, synced after the rename
  bool create_new = false;  // the file was missing: it never replaces one that appeared since
  FileTime keep_time;       // the original's modification time, which the new content gets
  // Writing in place: the original stays as it is until the content, held
  // here meanwhile, is put in place whole.
  bool in_place = false;
  std::string pending;
  // Reading line by line: the room a line is read into before it is handed out.
  std::string room;
#ifndef QUELL_DOS
  EntryInfo opened;  // reading: the file that was opened, as it was then
#endif
};

// A channel's state is made when it is first opened: a run uses one or two
// of them, and nothing is built or touched for the rest.
extern int g_highest;  // no channel above this one has ever been opened

// A file written whole and ready to be put in place.
struct Prepared {
  std::string temp;       // the new file, on the disk already ("" = in place)
  std::string target;
  std::string directory;  // synced after the rename
  bool create_new = false;
  int handle = -1;        // in place: the original, open for writing
  std::string content;    // in place: its new content
  bool reserved = false;  // in place: its room on the disk is taken already
  FileTime keep_time;     // in place: the time the file gets back once rewritten
  bool held = false;      // waiting for PlaceFile
};

// Files held by HoldFile, numbered from 1 by their place in held.  A run
// holds at most the two drop files, the extra files it lists and the record.
constexpr int kMostHeld = 4 + kMostExtraFiles;

// The state that owns memory, in one object: each object with a destructor
// costs the start of every run a registration for its end, which a run that
// ends by _exit never reaches.
struct OwnedState {
  std::array<Channel*, kChannels + 1> channels{};  // nullptr: not made yet
  // The first channel made lives here, so that the usual run, which opens
  // one channel, asks the heap for none; the others are made there.
  Channel first{};
  std::array<Prepared, kMostHeld> held;

  OwnedState() = default;
  OwnedState(const OwnedState&) = delete;
  OwnedState& operator=(const OwnedState&) = delete;
  ~OwnedState() {
    for (Channel* ch : channels)
      if (ch != &first) delete ch;
  }
};
extern OwnedState g_state;

// nullptr for a channel that is out of range or was never made (never open):
// no stand-in Channel takes room from the DOS heap for that.
inline Channel* Lookup(int channel) {
  if (channel < 1 || channel > kChannels) return nullptr;
  return g_state.channels[static_cast<std::size_t>(channel)];
}

// The channel's state, made on first use, for an open.
Channel* Make(int channel);
// A closed channel's state for an open, made on first use; nullptr once the
// failure is reported (52: no such channel, 55: already open).
Channel* ClaimForOpen(int channel);
void Reset(Channel& ch);
// Closes the handle and drops the new file, leaving the original untouched.
void Abandon(Channel& ch);
// Whether a channel other than `except` has the file open (only channels
// open for writing with writers_only).
bool OpenOnOtherChannel(const std::string& name, const Channel* except, bool writers_only);

// An in-place rewrite keeps what is written until it is put in place
// (buffered_writer.cpp).
ErrorCode KeepPending(Channel& ch, const char* data, std::size_t size);
// The writer's way out to the file: the disk, or the content kept for an
// in-place rewrite.
inline ErrorCode WriteOut(Channel& ch, const char* data, std::size_t size) {
  return ch.in_place ? KeepPending(ch, data, size) : Os().Write(ch.handle, data, size);
}

// Ends the writing on a channel open for writing and puts the file in place
// (saves.cpp).
void CloseWriting(Channel& ch);
// What the end of a run does to files still held: the new files go, and
// the originals stay as they were (saves.cpp).
void DropHeldFiles();

// Whether temp names a new file held for a later PlaceFile (saves.cpp).
bool HeldTemp(const std::string& temp);

// How a new file under a fixed name came out (saves.cpp): made, failed (the
// code is the open's, ch.temp is cleared), or the name is taken by
// something that can't be removed.
enum class FixedName { kMade, kFailed, kTaken };
FixedName CreateUnderFixedName(Channel& ch, std::uint32_t mode, int& handle, ErrorCode& code);

// The saves of each way to place a file.  A new file beside the original
// is created under a temporary name (ch.temp) by the way of the host.
ErrorCode CreateTwoStepTemp(Channel& ch, const std::string& directory, const std::string& name, std::uint32_t mode,
                            int& handle);                                  // save_two_steps.cpp
ErrorCode PlaceInTwoSteps(Prepared& p, bool& placed);                     // save_two_steps.cpp
ErrorCode CreateOneStepTemp(Channel& ch, const std::string& directory, const std::string& name, std::uint32_t mode,
                            int& handle);                                  // temp_names.cpp
ErrorCode PlaceInOneStep(Prepared& p, bool& placed);                      // save_one_step.cpp
ErrorCode FinishInPlace(Channel& ch, Prepared& out);                      // save_in_place.cpp
ErrorCode PlaceInPlace(Prepared& p);                                      // save_in_place.cpp

// Gives the file open on `handle` (host name `host`) the time the original
// had; a refusal is no failure, only told (saves.cpp).
void KeepTime(int handle, const FileTime& time, const std::string& host);

}  // namespace quell::store_detail
