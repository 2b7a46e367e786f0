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
  std::optional<std::string> door, user;  // contents afterwards
  std::optional<std::string> record;      // QUELL.DAT afterwards
};

// The apply mode run with switches and, without `password`, no
// configuration file, in the current directory.
inline ApplyOutcome Apply(const ApplyInput& in) {
  ApplyOutcome out;
  out.door = in.door;
  out.user = in.user;
  out.record = in.record;
  if (!in.door) return out;
  // Each slot keeps the end its line was loaded with, also when its text is
  // replaced.
  std::vector<std::string> table(kSlots + 1);
  std::vector<bool> table_lf(kSlots + 1);
  auto fill = [&](const Loaded& l) {
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
      table[i + 1] = l.lines[i];
      table_lf[i + 1] = l.lf[i];
    }
  };
  auto save = [&](std::size_t count) {
    return Join({table.begin() + 1, table.begin() + 1 + static_cast<long>(count)},
                {table_lf.begin() + 1, table_lf.begin() + 1 + static_cast<long>(count)});
  };
  Loaded door = Load(*in.door);
  if (door.code) {
    out.code = door.code;
    return out;
  }
  fill(door);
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
  out.door = save(door_lines);
  std::string user_graphics, user_name;
  if (in.user) {
    Loaded user = Load(*in.user);
    if (user.code) {
      // Nothing is put in place before the record exists.
      out.code = user.code;
      out.door = in.door;
      return out;
    }
    fill(user);
    user_name = table[1];
    user_graphics = table[4];
    if (fix && Upper(table[4]) == "R") table[4] = "Y";
    if (alias_allowed()) table[1] = table[15];
    out.user = save(user.lines.size());
  }
  // A record of this caller stays; another caller's gives way to a new
  // one.  The name it must hold (line 3, or its alias in line 2 after an
  // earlier run) is DOOR.SYS line 10, or without that USERINFO.DAT line 1;
  // with DOOR.SYS line 36 its alias must be that too.  A record of fewer
  // than three lines, or with neither name to go by, stays.
  bool write_record = !in.record;
  std::string kept;  // a record that stays and gains DOOR.SYS's section: rewritten as read
  if (in.record) {
    LineReader reader(*in.record);
    std::vector<std::string> lines;
    std::vector<bool> ends;
    // With line 13 to record, the whole record (to 64 lines) is read.
    const std::size_t most = data_phone ? 64 : 3;
    while (lines.size() <= most && !reader.AtEnd()) {
      if (lines.size() == most) {
        lines.push_back("");  // more than most: it takes no section
        break;
      }
      std::string line;
      bool lf = false;
      if (const int code = reader.Read(line, &lf)) {
        out.code = code;  // nothing is placed
        out.door = in.door;
        out.user = in.user;
        return out;
      }
      lines.push_back(line);
      ends.push_back(lf);
    }
    const bool has_name = door.lines.size() >= 10, has_alias = door.lines.size() >= 36;
    if (lines.size() >= 3 && (has_name || in.user)) {
      const std::string& by = has_name ? name : user_name;
      const bool named = SameValue(by, lines[2]) || (!BlankOnly(lines[1]) && SameValue(by, lines[1]));
      write_record = !(named && (!has_alias || SameValue(lines[1], alias)));
    }
    if (!write_record && data_phone && lines.size() >= 5 && lines.size() <= most) {
      bool has_section = false;
      for (std::size_t i = 5; i < lines.size(); ++i) has_section = has_section || lines[i] == "DOOR.SYS";
      if (!has_section) kept = Join(lines, ends) + "DOOR.SYS\r\n13:" + name + "\r\n";
    }
  }
  if (write_record) {
    out.record = Join({in.directory, alias, name, graphics, user_graphics});
    if (data_phone) *out.record += "DOOR.SYS\r\n13:" + name + "\r\n";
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
  Undo which = Undo::All;
};

struct UndoOutcome {
  bool no_record = false;  // "Unable to find QUELL.DAT file."
  int code = 0;            // the untrapped failure that ended the run
  std::optional<std::string> door, user, record;
};

// An undo command on a record whose first line is empty, so that every
// file is in the current directory.
inline UndoOutcome UndoRun(const UndoInput& in) {
  UndoOutcome out;
  out.door = in.door;
  out.user = in.user;
  out.record = in.record;
  if (!in.record) {
    out.no_record = true;
    return out;
  }
  const int wanted = in.which == Undo::Alias ? 3 : 5;
  std::vector<std::string> values;
  LineReader reader(*in.record);
  for (int i = 0; i < wanted; ++i) {
    std::string line;
    if ((out.code = reader.Read(line))) return out;
    values.push_back(line);
  }
  const std::string& name = values[2];
  const std::string& graphics = wanted == 5 ? values[3] : name;
  const std::string& user_graphics = wanted == 5 ? values[4] : name;
  std::vector<std::string> table(kSlots + 1);
  std::vector<bool> table_lf(kSlots + 1);
  // Loads into the shared table and saves with the given edits; each slot
  // keeps its line's end.
  // A value that isn't empty, put into a line the file lacks, lives on
  // only in the record.
  bool lost = false;
  std::size_t count = 0;
  auto put = [&](std::size_t n, const std::string& value) {
    table[n] = value;
    if (n > count && !value.empty()) lost = true;
  };
  auto edit = [&](std::optional<std::string>& file, auto&& change) -> bool {
    Loaded l = Load(*file);
    count = l.lines.size();
    if (l.code) {
      out.code = l.code;
      return false;
    }
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
      table[i + 1] = l.lines[i];
      table_lf[i + 1] = l.lf[i];
    }
    change();
    const auto lines = static_cast<long>(l.lines.size());
    file = Join({table.begin() + 1, table.begin() + 1 + lines}, {table_lf.begin() + 1, table_lf.begin() + 1 + lines});
    return true;
  };
  // The record's lines after those the command needs (at most 64 lines in
  // all) are read once DOOR.SYS and USERINFO.DAT are back: a failure there
  // ends the run then, with the record kept.  From line 6 on they are
  // sections, each after the name of its file.  Only DOOR.SYS's section
  // (its line 13, "13:text", put back with the alias) can reach a file
  // here; the others name extra drop files, none of which is in this
  // directory.
  std::vector<std::string> rest;  // lines 1 to 64 once read; values holds the first ones
  auto read_rest = [&] {
    rest = values;
    for (int n = wanted; n < 64 && !reader.AtEnd(); ++n) {
      std::string line;
      if ((out.code = reader.Read(line))) return false;
      rest.push_back(line);
    }
    return true;
  };
  auto section_name = [](const std::string& line) {
    static const char* const kNames[] = {"DOOR32.SYS", "CHAIN.TXT", "CALLINFO.BBS", "SFDOORS.DAT", "TRIBBS.SYS"};
    for (const char* n : kNames)
      if (line == n) return true;
    return line.size() == 12 && line.compare(0, 7, "DORINFO") == 0 && line.compare(8, 4, ".DEF") == 0 &&
           ((line[7] >= '0' && line[7] <= '9') || (line[7] >= 'A' && line[7] <= 'Z'));
  };
  // Each "13:" of DOOR.SYS's sections, put back into line 13 in turn: the
  // last one is what the file gets, and any that isn't empty and finds no
  // line 13 keeps the record (it holds the only copy).
  auto put_line_13 = [&] {
    bool in_door = false;
    std::vector<std::string> texts;
    for (std::size_t n = 5; n < rest.size(); ++n) {
      const std::string& line = rest[n];
      if (line == "DOOR.SYS") in_door = true;
      else if (section_name(line)) in_door = false;
      else if (in_door) {
        std::size_t digits = 0;
        int number = 0;
        while (digits < line.size() && digits < 3 && line[digits] >= '0' && line[digits] <= '9')
          number = number * 10 + (line[digits++] - '0');
        if (digits > 0 && digits < line.size() && line[digits] == ':' && number == 13)
          texts.push_back(line.substr(digits + 1));
      }
    }
    if (texts.empty() || !out.door) return true;
    return edit(out.door, [&] {
      for (const std::string& text : texts) put(13, text);
    });
  };
  switch (in.which) {
    case Undo::All:
      if (!in.door) return out;
      if (!edit(out.door, [&] {
            put(10, name);
            put(20, graphics);
          }))
        return out;
      if (in.user && !edit(out.user, [&] {
            put(1, name);
            put(4, user_graphics);
          }))
        return out;
      if (!read_rest() || !put_line_13()) return out;
      if (!lost) out.record.reset();
      return out;
    case Undo::Alias:
      if (in.door && !edit(out.door, [&] { table[10] = name; })) return out;
      if (in.user && !edit(out.user, [&] { table[1] = name; })) return out;
      if (read_rest()) put_line_13();
      return out;
    case Undo::Graphics:
      if (in.door && !edit(out.door, [&] { table[20] = graphics; })) return out;
      if (in.user && !edit(out.user, [&] { table[4] = user_graphics; })) return out;
      read_rest();
      return out;
  }
  return out;
}

}  // namespace model
