// The drop files and settings the whole-program rows are made of; the rows
// themselves run through the harness (tests/support/harness.h).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace quell_test {

using namespace harness;

// The usage screen as the editor writes it: the bell, then its fifteen lines.
std::string UsageScreen();

// --- drop files for the rows -------------------------------------------------

using Edits = std::vector<std::pair<int, std::string>>;

std::vector<std::string> SplitLines(const std::string& crlf_text);

// A DOOR.SYS of `count` lines: line n is "door line n", except line 10
// "Joe Caller" (the name), 20 "RIP" (graphics), 24 "5" (the conference) and
// 36 "JoeAlias" (the alias); then `edits` replace lines by number.
std::string Door(const Edits& edits = {}, int count = 52);
// A USERINFO.DAT of `count` lines: line n is "user line n", except line 1
// "Joe Caller" (the name, as in DOOR.SYS), 4 "R" and 15 "UserAlias".
std::string User(const Edits& edits = {}, int count = 18);
// The five-line backup record.
std::string Record(const std::string& dir, const std::string& alias, const std::string& name,
                   const std::string& graphics, const std::string& user_graphics);
// QUELL.CFG: three lines of comment, line 4, then the entries.
std::string Cfg(const std::string& line4, const std::vector<std::string>& entries = {});

// DOOR.SYS and USERINFO.DAT in `dir` ("" for the root, else ending in '/').
Tree Drop(const std::string& dir, std::optional<std::string> door, std::optional<std::string> user);
// The default files of `dir` after an apply run: the alias and the graphics
// change as asked, and the first record, whose line 1 is `record_dir`;
// `door_edits` are lines of DOOR.SYS the row gave other values.
Tree Applied(const std::string& dir, bool alias, bool graphics, const std::string& record_dir,
             const Edits& door_edits = {});
// The record of the default files, as the first apply run writes it.
Tree FirstRecord(const std::string& dir, const std::string& record_dir);

}  // namespace quell_test
