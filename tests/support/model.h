// A small, separate model of how the editor reads drop files and what the
// apply mode makes of them.  The hostile-input table and the fuzz targets
// compare the real program against it, so it is written from the rules, not
// from the product's code.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace model {

inline constexpr std::size_t kMaxLine = 32766;
inline constexpr int kSlots = 60;

// Reads lines by the text-line rules, one call per line.
class LineReader {
 public:
  explicit LineReader(const std::string& bytes) : b_(bytes) {}

  bool AtEnd() const { return end_ || p_ >= b_.size() || Byte(p_) == 26; }

  // 0 with the line, or the failure code: 62 nothing left, 5 too long.
  // `lf` tells whether the line ended at an LF that follows no CR (it is
  // written back with an LF; every other line with CR LF).
  int Read(std::string& line, bool* lf = nullptr) {
    if (AtEnd()) return 62;
    line.clear();
    bool lone_lf = false;
    for (;;) {
      if (p_ >= b_.size()) {
        end_ = true;
        break;
      }
      const unsigned char c = Byte(p_);
      if (c == 26) {
        end_ = true;
        break;
      }
      ++p_;
      if (c == 0) continue;
      if (c == 10) {
        lone_lf = true;
        break;
      }
      if (c == 13) {
        if (p_ < b_.size() && Byte(p_) == 10) ++p_;
        else if (p_ >= b_.size() || Byte(p_) == 26) end_ = true;
        break;
      }
      line += static_cast<char>(c);
      if (line.size() > kMaxLine) return 5;
    }
    if (lf) *lf = lone_lf;
    return 0;
  }

 private:
  unsigned char Byte(std::size_t i) const { return static_cast<unsigned char>(b_[i]); }
  const std::string& b_;
  std::size_t p_ = 0;
  bool end_ = false;
};

struct Loaded {
  std::vector<std::string> lines;
  std::vector<bool> lf;  // per line: it ended at a lone LF
  int code = 0;  // 0, 5, 9 (more than 60 lines) or 62
};

// A whole drop file, as loading it does: read a line, then stop at the end.
inline Loaded Load(const std::string& bytes) {
  Loaded out;
  LineReader reader(bytes);
  do {
    if (static_cast<int>(out.lines.size()) == kSlots) {
      out.code = 9;
      return out;
    }
    std::string line;
    bool lf = false;
    if ((out.code = reader.Read(line, &lf))) return out;
    out.lines.push_back(line);
    out.lf.push_back(lf);
  } while (!reader.AtEnd());
  return out;
}

// Lines each followed by CR LF (QUELL.DAT, and every line that didn't end
// at a lone LF).
inline std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Lines each followed by its own end: LF where lf[i], CR LF otherwise.
inline std::string Join(const std::vector<std::string>& lines, const std::vector<bool>& lf) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) s += lines[i] + (i < lf.size() && lf[i] ? "\n" : "\r\n");
  return s;
}

// The table of slots a run loads a file into and saves it from: each slot
// keeps the end its line was loaded with, also when its text is replaced.
struct SlotTable {
  std::vector<std::string> text = std::vector<std::string>(kSlots + 1);
  std::vector<bool> lf = std::vector<bool>(kSlots + 1);
  void Fill(const Loaded& l) {
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
      text[i + 1] = l.lines[i];
      lf[i + 1] = l.lf[i];
    }
  }
  // Lines 1 to count, each with its end.
  std::string Save(std::size_t count) const {
    const auto end = static_cast<long>(count) + 1;
    return Join({text.begin() + 1, text.begin() + end}, {lf.begin() + 1, lf.begin() + end});
  }
};

inline std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

inline bool BlankOnly(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Upper case as the editor has it: ASCII letters, and the code page 850
// pairs of its accented letters (three of them onto plain letters).
inline std::string UpperCase(std::string s) {
  static constexpr unsigned char kPairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F}, {0x87, 0x80},
      {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7}, {0x8D, 0xDE}, {0x91, 0x92},
      {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA}, {0x97, 0xEB}, {0x98, 0x59}, {0x9B, 0x9D},
      {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
      {0xC6, 0xC7}, {0xE4, 0xE5}, {0xE7, 0xE8}, {0xEC, 0xED}};
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') c = static_cast<char>(b - 'a' + 'A');
    for (const auto& pair : kPairs)
      if (b == pair[0]) c = static_cast<char>(pair[1]);
  }
  return s;
}

inline std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Two values as a door kit may leave them: trailing blanks and letter case
// don't count.
inline bool SameValue(const std::string& a, const std::string& b) {
  return UpperCase(TrimRight(a)) == UpperCase(TrimRight(b));
}

struct ApplyInput {
  std::optional<std::string> door, user;  // nullopt: the file isn't there
  std::optional<std::string> record;      // QUELL.DAT before the run
  bool graphics = false, alias = false;   // "/R", "/A"
  // DOOR32.SYS, and a QUELL.CFG that lists it and names the drop directory
  // `directory` (without one, the current directory, "").
  std::optional<std::string> door32;
  bool door32_listed = false;
  // QUELL.CFG's P: DOOR.SYS line 14, the caller's password, becomes
  // "PASSWORD" in a file of 31 lines or of 52 and more, unless it is blank
  // or says PASSWORD already.  It is never recorded, and no undo puts it
  // back.  It changes nothing else, not the exit status.
  bool password = false;
  std::string directory;  // the record's line 1: the drop directory as QUELL.CFG names it
};

struct ApplyOutcome {
  int code = 0;         // the failure that ended the run (0: none)
  int status = 0;       // exit status
  std::optional<std::string> door, user, door32;  // contents afterwards
  std::optional<std::string> record;      // QUELL.DAT afterwards
};

inline constexpr const char* kDoor32Mode = "MODE DOOR32.SYS";

// A record's lines as the apply reads one to judge it: at most `most`, one
// more ("") when there are more; false with the code where a read fails.
inline bool ReadRecord(const std::string& bytes, std::size_t most, std::vector<std::string>& lines,
                       std::vector<bool>& ends, int& code) {
  LineReader reader(bytes);
  while (lines.size() <= most && !reader.AtEnd()) {
    if (lines.size() == most) {
      lines.push_back("");
      break;
    }
    std::string line;
    bool lf = false;
    if ((code = reader.Read(line, &lf))) return false;
    lines.push_back(line);
    ends.push_back(lf);
  }
  return true;
}

// Whose a record is (true: another caller's, to be replaced), by its lines
// read, the name and alias of the source and USERINFO.DAT line 1.
inline bool AnotherCallers(const std::vector<std::string>& lines, bool from_door32, bool has_name,
                           const std::string& name, bool has_alias, const std::string& alias,
                           const std::optional<std::string>& user_name) {
  if (lines.size() < 3) return false;
  if ((lines.size() >= 6 && lines[5] == kDoor32Mode) != from_door32) return true;
  if (!has_name && !user_name) return false;
  const std::string& by = has_name ? name : *user_name;
  const bool named = SameValue(by, lines[2]) || (!BlankOnly(lines[1]) && SameValue(by, lines[1]));
  return !(named && (!has_alias || SameValue(lines[1], alias)));
}

// The apply with no DOOR.SYS, DOOR32.SYS there and listed: its line 7 is
// the alias, 6 the name, 10 "3" the RIP; the record holds them, its mode
// line and DOOR32.SYS's section.
inline ApplyOutcome ApplyDoor32(const ApplyInput& in) {
  ApplyOutcome out;
  out.user = in.user;
  out.record = in.record;
  out.door32 = in.door32;
  SlotTable slots;
  std::vector<std::string>& table = slots.text;
  const Loaded d32 = Load(*in.door32);
  if ((out.code = d32.code)) return out;
  slots.Fill(d32);
  const std::size_t count = d32.lines.size();
  const std::string name = table[6], alias = table[7], graphics = table[10];
  const bool applied = in.alias && !BlankOnly(alias);
  const bool changed = in.graphics && graphics == "3";
  std::optional<std::string> user_name;
  std::string user_graphics;
  std::optional<std::string> user_done;
  if (in.user) {
    const Loaded u = Load(*in.user);
    if ((out.code = u.code)) return out;
    slots.Fill(u);
    user_name = table[1];
    user_graphics = table[4];
    if (changed && Upper(table[4]) == "R") table[4] = "Y";
    if (applied) table[1] = table[15];
    user_done = slots.Save(u.lines.size());
  }
  bool fresh = !in.record, section = true;
  std::vector<std::string> lines;
  std::vector<bool> ends;
  if (in.record) {
    if (!ReadRecord(*in.record, 64, lines, ends, out.code)) return out;
    fresh = AnotherCallers(lines, true, count >= 6, name, count >= 7, alias, user_name);
    if (!fresh) {
      // A kept record of fewer than five lines, or of more than 64, takes no section.
      if (lines.size() < 5 || lines.size() > 64) section = false;
      for (std::size_t i = 5; i < lines.size(); ++i) section = section && lines[i] != "DOOR32.SYS";
    }
  }
  std::string sections;
  if (section) {
    if (count >= 6 && table[6].size() + 2 > kMaxLine) out.code = 5;
    if (count >= 10 && d32.lines[9].size() + 3 > kMaxLine) out.code = 5;
    if (out.code) {
      out.user = in.user;
      return out;
    }
    sections = "DOOR32.SYS\r\n";
    if (count >= 6) sections += "6:" + d32.lines[5] + "\r\n";
    if (count >= 10) sections += "10:" + d32.lines[9] + "\r\n";
  }
  if (fresh) {
    out.record = Join({in.directory, alias, name, "", user_graphics, kDoor32Mode});
    if (in.user && *user_name != name) *out.record += "USERINFO.DAT\r\n1:" + *user_name + "\r\n";
    *out.record += sections;
  } else if (section) {
    out.record = Join(lines, ends) + sections;
  }
  // DOOR32.SYS's own rows, on the file loaded again.
  slots.Fill(d32);
  if (applied && count >= 7 && !BlankOnly(d32.lines[6])) table[6] = d32.lines[6];
  if (in.graphics && count >= 10 && d32.lines[9].size() == 1 && d32.lines[9][0] == '3') table[10] = "1";
  out.door32 = slots.Save(count);
  out.user = user_done ? user_done : in.user;
  out.status = (applied ? 2 : 0) + (changed ? 1 : 0);
  return out;
}

// The apply mode run with switches and, without `password` or a listed
// DOOR32.SYS, no configuration file, in the current directory.
inline ApplyOutcome Apply(const ApplyInput& in) {
  if (!in.door && in.door32 && in.door32_listed) return ApplyDoor32(in);
  ApplyOutcome out;
  out.door = in.door;
  out.user = in.user;
  out.record = in.record;
  out.door32 = in.door32;
  if (!in.door) return out;
  // Each slot keeps the end its line was loaded with, also when its text is
  // replaced.
  SlotTable slots;
  std::vector<std::string>& table = slots.text;
  Loaded door = Load(*in.door);
  if (door.code) {
    out.code = door.code;
    return out;
  }
  slots.Fill(door);
  const std::string graphics = table[20], alias = table[36], name = table[10];
  bool fix = in.graphics, changed = false, applied = false;
  auto alias_allowed = [&] { return in.alias && !BlankOnly(table[36]); };
  // WWIV's line 13, an exact copy of line 10, takes the alias with it (not
  // when line 10 holds the alias already).
  const bool data_phone =
      alias_allowed() && door.lines.size() >= 13 && table[13] == table[10] && table[10] != table[36];
  if (fix) {
    if (Upper(table[20]) == "RIP") {
      table[20] = "GR";
      changed = true;
    } else {
      fix = false;
    }
  }
  if (alias_allowed()) {
    if (data_phone) table[13] = table[36];
    table[10] = table[36];
    applied = true;
  }
  const std::size_t door_lines = door.lines.size();
  if (in.password && (door_lines == 31 || door_lines >= 52) && !BlankOnly(table[14]) && table[14] != "PASSWORD")
    table[14] = "PASSWORD";
  out.door = slots.Save(door_lines);
  std::string user_graphics, user_name;
  if (in.user) {
    Loaded user = Load(*in.user);
    if (user.code) {
      // Nothing is put in place before the record exists.
      out.code = user.code;
      out.door = in.door;
      return out;
    }
    slots.Fill(user);
    user_name = table[1];
    user_graphics = table[4];
    if (fix && Upper(table[4]) == "R") table[4] = "Y";
    if (alias_allowed()) table[1] = table[15];
    out.user = slots.Save(user.lines.size());
  }
  // A record of this caller stays; another caller's gives way to a new
  // one.  The name it must hold (line 3, or its alias in line 2 after an
  // earlier run) is DOOR.SYS line 10, or without that USERINFO.DAT line 1;
  // with DOOR.SYS line 36 its alias must be that too.  A record of fewer
  // than three lines, or with neither name to go by, stays.
  bool write_record = !in.record;
  std::string kept;  // a record that stays and gains DOOR.SYS's section: rewritten as read
  if (in.record) {
    std::vector<std::string> lines;
    std::vector<bool> ends;
    // With line 13 to record, the whole record (to 64 lines) is read; else
    // its first six, the mode line among them.
    const std::size_t most = data_phone ? 64 : 6;
    if (!ReadRecord(*in.record, most, lines, ends, out.code)) {
      out.door = in.door;  // nothing is placed
      out.user = in.user;
      return out;
    }
    const bool has_name = door.lines.size() >= 10, has_alias = door.lines.size() >= 36;
    write_record = AnotherCallers(lines, false, has_name, name, has_alias, alias,
                                  in.user ? std::optional<std::string>(user_name) : std::nullopt);
    if (!write_record && data_phone && lines.size() >= 5 && lines.size() <= most) {
      bool has_section = false;
      for (std::size_t i = 5; i < lines.size(); ++i) has_section = has_section || lines[i] == "DOOR.SYS";
      if (!has_section) kept = Join(lines, ends) + "DOOR.SYS\r\n13:" + name + "\r\n";
    }
  }
  if (write_record) {
    out.record = Join({in.directory, alias, name, graphics, user_graphics});
    if (data_phone) *out.record += "DOOR.SYS\r\n13:" + name + "\r\n";
    // USERINFO.DAT's own name, where it isn't DOOR.SYS line 10 (empty
    // without one), for the undo to put back in place of the record's.
    if (in.user && user_name != name) *out.record += "USERINFO.DAT\r\n1:" + user_name + "\r\n";
  } else if (!kept.empty()) {
    out.record = kept;
  }
  out.status = (applied ? 2 : 0) + (changed ? 1 : 0);
  return out;
}

// The extra drop files an apply edits, in the order their sections follow
// in the record: QUELL.CFG's entries from line 5 on (blanks around an entry
// and letter case don't count) give the files named, each once, in their
// order; a "*" alone adds
// after them every other file of the table that is there, in the table's
// order (DOOR32.SYS, CHAIN.TXT, CALLINFO.BBS, SFDOORS.DAT, TRIBBS.SYS, then
// DORINFO0.DEF to DORINFO9.DEF and DORINFOA.DEF to DORINFOZ.DEF).  Eight at
// most.  A named file that isn't there keeps its place in the eight (it is
// skipped when the files are loaded).  `there` holds the upper-case names
// of the files in the drop directory.
inline std::vector<std::string> ExtraFilesEdited(const std::vector<std::string>& entries,
                                                 const std::vector<std::string>& there) {
  std::vector<std::string> table = {"DOOR32.SYS", "CHAIN.TXT", "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS"};
  for (const char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    table.push_back(std::string("DORINFO") + c + ".DEF");
  auto listed = [](const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& n : list)
      if (n == name) return true;
    return false;
  };
  std::vector<std::string> out;
  bool every = false;
  for (std::string entry : entries) {
    while (!entry.empty() && entry.front() == ' ') entry.erase(0, 1);
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    entry = Upper(entry);
    if (entry == "*") every = true;
    else if (listed(table, entry) && !listed(out, entry) && out.size() < 8) out.push_back(entry);
  }
  if (every)
    for (const std::string& name : table)
      if (out.size() < 8 && !listed(out, name) && listed(there, name)) out.push_back(name);
  // Only those there are edited and recorded.
  std::vector<std::string> edited;
  for (const std::string& name : out)
    if (listed(there, name)) edited.push_back(name);
  return edited;
}

enum class Undo { All, Alias, Graphics };

struct UndoInput {
  std::optional<std::string> door, user, record;
  std::optional<std::string> door32;  // DOOR32.SYS in the directory
  Undo which = Undo::All;
};

struct UndoOutcome {
  bool no_record = false;  // "Unable to find QUELL.DAT file."
  int code = 0;            // the untrapped failure that ended the run
  std::optional<std::string> door, user, door32, record;
};

// An undo command on a record whose first line is empty, so that every
// file is in the current directory.
inline UndoOutcome UndoRun(const UndoInput& in) {
  UndoOutcome out;
  out.door = in.door;
  out.user = in.user;
  out.door32 = in.door32;
  out.record = in.record;
  if (!in.record) {
    out.no_record = true;
    return out;
  }
  // The lines the command needs, and up to the sixth (the mode line), are
  // read before anything is put back.
  const std::size_t wanted = in.which == Undo::Alias ? 3 : 5;
  std::vector<std::string> values;
  LineReader reader(*in.record);
  for (std::size_t i = 0; i < 6 && (i < wanted || !reader.AtEnd()); ++i) {
    std::string line;
    if ((out.code = reader.Read(line))) return out;
    values.push_back(line);
  }
  const bool from_door32 = values.size() >= 6 && values[5] == kDoor32Mode;
  const std::string& name = values[2];
  const std::string& graphics = wanted == 5 ? values[3] : name;
  const std::string& user_graphics = wanted == 5 ? values[4] : name;
  const bool alias = in.which != Undo::Graphics, graphic = in.which != Undo::Alias;
  SlotTable slots;
  // A value that isn't empty, put into a line the file lacks, lives on
  // only in the record.
  bool lost = false;
  // Loads a file into the shared table (each slot keeps its line's end),
  // puts the values and saves it; false on a failing load.
  auto edit = [&](std::optional<std::string>& file, const std::vector<std::pair<std::size_t, std::string>>& puts) {
    Loaded l = Load(*file);
    if (l.code) {
      out.code = l.code;
      return false;
    }
    slots.Fill(l);
    for (const auto& [n, value] : puts) {
      slots.text[n] = value;
      if (n > l.lines.size() && !value.empty()) lost = true;
    }
    file = slots.Save(l.lines.size());
    return true;
  };
  // DOOR.SYS and USERINFO.DAT from the five lines; a record from DOOR32.SYS
  // leaves DOOR.SYS alone, one from DOOR.SYS does nothing at /U without it.
  if (!from_door32) {
    if (!in.door && in.which == Undo::All) return out;
    std::vector<std::pair<std::size_t, std::string>> puts;
    if (alias) puts.push_back({10, name});
    if (graphic) puts.push_back({20, graphics});
    if (in.door && !edit(out.door, puts)) return out;
  }
  if (in.user) {
    std::vector<std::pair<std::size_t, std::string>> puts;
    if (alias) puts.push_back({1, name});
    if (graphic) puts.push_back({4, user_graphics});
    if (!edit(out.user, puts)) return out;
  }
  // The lines after the five (at most 64 in all) are read now: a failure
  // there ends the run, with the record kept.  From line 6 on they are
  // sections, each after the name of its file, walked in their order: the
  // values of a file's run of lines go into it at once.  Of the files, only
  // DOOR.SYS (its line 13, with the alias), USERINFO.DAT (line 1, with the
  // alias) and DOOR32.SYS (6 with the alias, 10 with the graphics) can be
  // in this directory.
  std::vector<std::string> rest = values;
  while (rest.size() < 64 && !reader.AtEnd()) {
    std::string line;
    if ((out.code = reader.Read(line))) return out;
    rest.push_back(line);
  }
  auto section_kind = [](const std::string& line) {
    if (line == "DOOR.SYS") return 1;
    if (line == "USERINFO.DAT") return 2;
    if (line == "DOOR32.SYS") return 3;
    static const char* const kNames[] = {"CHAIN.TXT", "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS"};
    for (const char* n : kNames)
      if (line == n) return 4;
    const bool dorinfo = line.size() == 12 && line.compare(0, 7, "DORINFO") == 0 && line.compare(8, 4, ".DEF") == 0 &&
                         ((line[7] >= '0' && line[7] <= '9') || (line[7] >= 'A' && line[7] <= 'Z'));
    return dorinfo ? 4 : 0;
  };
  int kind = 0;
  bool source_missing = false;
  std::vector<std::pair<std::size_t, std::string>> puts;
  auto flush = [&]() {
    std::optional<std::string>* file = kind == 1 ? &out.door : kind == 2 ? &out.user : kind == 3 ? &out.door32 : nullptr;
    const bool any = !puts.empty();
    if (any && file && *file && !edit(*file, puts)) return false;
    if (any && kind == 3 && !out.door32 && from_door32) source_missing = true;
    puts.clear();
    return true;
  };
  for (std::size_t n = 5; n < rest.size(); ++n) {
    const std::string& line = rest[n];
    if (const int named = section_kind(line)) {
      if (named != kind && !flush()) return out;
      kind = named;
      continue;
    }
    if (kind == 0 || kind == 4) continue;
    std::size_t digits = 0;
    std::size_t number = 0;
    while (digits < line.size() && digits < 3 && line[digits] >= '0' && line[digits] <= '9')
      number = number * 10 + static_cast<std::size_t>(line[digits++] - '0');
    if (digits == 0 || digits >= line.size() || line[digits] != ':') continue;
    const bool is_alias = (kind == 1 && number == 13) || (kind == 2 && number == 1) || (kind == 3 && number == 6);
    const bool is_graphics = kind == 3 && number == 10;
    if ((is_alias && alias) || (is_graphics && graphic)) puts.push_back({number, line.substr(digits + 1)});
  }
  if (!flush()) return out;
  if (in.which == Undo::All && !lost && !source_missing) out.record.reset();
  return out;
}

}  // namespace model
