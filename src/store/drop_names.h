// Names in a drop directory that a door can't steer.
//
// Between the apply and the undo the door has the drop directory to itself,
// often with the right to write there.  A run with rights the directory's
// owner lacks (root, or another user than the owner) follows no symbolic
// link there that someone else made, and trusts no record of someone else's
// that sends it to another directory.
#pragma once

#include <string>

namespace quell {

// Checks, before anything is written, the names the run may use in the
// drop directory (DOOR.SYS, USERINFO.DAT and QUELL.DAT in any letter case,
// and the temporary names) and the record's line 1; with follows_record
// also the names in the directory the record sends an undo to.  A name
// refused fails with 70.  Only where files have owners.
// CheckExtraDropName does the same for one more name there (an extra drop
// file that QUELL.CFG or the record names), before the run opens it.
//
// NoteConfigFile keeps who owns QUELL.CFG, open for reading on `channel`,
// and where it lies: a QUELL.CFG that is neither root's nor the run's own
// user's may name only its own directory as the drop directory, or
// CheckDropNames refuses it (70), in every run.
#ifdef QUELL_DOS
inline void CheckDropNames(const std::string&, bool = false) {}
inline void CheckExtraDropName(const std::string&, const char*) {}
inline void NoteConfigFile(int) {}
#else
void CheckDropNames(const std::string& directory, bool follows_record = false);
void CheckExtraDropName(const std::string& directory, const char* name);
void NoteConfigFile(int channel);
#endif

}  // namespace quell
