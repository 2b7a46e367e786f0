// The whole program in one process, over a scratch directory: the apply
// mode and the three undo commands on fuzzed DOOR.SYS, USERINFO.DAT and
// QUELL.DAT, compared with the model of what they must do (model.h).
//
// Input: one byte of switches, then the DOOR.SYS, USERINFO.DAT and QUELL.DAT
// bytes, separated by the two bytes FE FE.  Byte 0: bit 0 "/R", bit 1 "/A",
// bit 2 USERINFO.DAT present, bit 3 QUELL.DAT present, bits 4-5 the mode
// (apply, "/U", "/UA", "/UR"), bit 6 QUELL.DAT empty, bit 7 DOOR.SYS absent.
// A fourth part, after one more FE FE, is a DOOR32.SYS; an apply without
// DOOR.SYS then has a QUELL.CFG that lists it (drop directory ".").  A fifth
// part, after one more, lays P in that QUELL.CFG (one is laid for it alone
// too; what follows it is not used).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>

#include "control/main_flow.h"
#include "fuzz_platform.h"
#include "model.h"

namespace {

using quell::fuzz::ProcessEnded;

quell::fuzz::FuzzPlatform* g_platform = nullptr;

const std::string kBanner = "QUELL v2.0 - DOOR.SYS and USERINFO.DAT drop-file editor\r\n";

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "whole run: %s\n", what.c_str());
  std::abort();
}

std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (!d) Broken("cannot list the scratch directory");
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string bytes;
    if (!quell::fuzz::ReadHostFile(dir + "/" + name, bytes)) bytes = "<not a file>";
    files[name] = bytes;
  }
  closedir(d);
  return files;
}

void Expect(std::map<std::string, std::string>& want, const char* name, const std::optional<std::string>& bytes) {
  if (bytes) want[name] = *bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = quell::fuzz::ScratchDirectory();
  if (!g_platform) {
    g_platform = new quell::fuzz::FuzzPlatform();
    g_platform->current_directory = dir;
    quell::SetPlatform(g_platform);
  }
  if (size == 0) return 0;
  const unsigned flags = data[0];
  std::vector<std::string> parts(1);
  for (size_t i = 1; i < size; ++i) {
    if (i + 1 < size && data[i] == 0xFE && data[i + 1] == 0xFE && parts.size() < 5) {
      parts.emplace_back();
      ++i;
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  std::optional<std::string> door32;
  if (parts.size() >= 4) door32 = parts[3];
  const bool password = parts.size() >= 5;
  parts.resize(3);
  std::optional<std::string> door, user, record;
  if (!(flags & 0x80)) door = parts[0];
  if (flags & 0x04) user = parts[1];
  // The record's first line is kept empty: it names the drop directory, and
  // the fuzzer must never send the editor out of its scratch directory.
  if (flags & 0x08) record = (flags & 0x40) ? std::string() : "\r\n" + parts[2];
  const int mode = (flags >> 4) & 3;

  quell::fuzz::EmptyDirectory(dir);
  if (door) quell::fuzz::WriteHostFile(dir + "/DOOR.SYS", *door);
  if (user) quell::fuzz::WriteHostFile(dir + "/USERINFO.DAT", *user);
  if (record) quell::fuzz::WriteHostFile(dir + "/QUELL.DAT", *record);
  if (door32) quell::fuzz::WriteHostFile(dir + "/DOOR32.SYS", *door32);
  const bool listed = mode == 0 && door32 && !door;
  std::string config = "; fuzz\r\n;\r\n;\r\n.\r\n";
  if (listed) config += "DOOR32.SYS\r\n";
  if (password) config += "P\r\n";
  if (listed || password) quell::fuzz::WriteHostFile(dir + "/QUELL.CFG", config);

  std::vector<std::string> args;
  if (mode == 0) {
    if (flags & 1) args.push_back("/R");
    if (flags & 2) args.push_back("/A");
    if (args.empty()) args.push_back("none");  // a tail without switches still applies
  } else {
    args.push_back(mode == 1 ? "/U" : mode == 2 ? "/UA" : "/UR");
  }
  g_platform->arguments = args;
  g_platform->stdout_bytes.clear();
  quell::testing::ResetEditorState();
  int status = -1;
  try {
    quell::RunMainFlow();
  } catch (const ProcessEnded& e) {
    status = e.status;
  }
  if (status < 0) Broken("the run returned instead of ending");
  const std::string out = g_platform->stdout_bytes;
  const std::map<std::string, std::string> seen = Files(dir);
  std::map<std::string, std::string> want;
  if (password) want["QUELL.CFG"] = config;

  if (mode == 0) {
    model::ApplyInput in;
    in.door = door;
    in.user = user;
    in.record = record;
    in.graphics = flags & 1;
    in.alias = flags & 2;
    in.door32 = door32;
    in.door32_listed = listed;
    in.password = password;
    in.directory = listed || password ? ".\\" : "";
    const model::ApplyOutcome o = model::Apply(in);
    Expect(want, "DOOR.SYS", o.door);
    Expect(want, "USERINFO.DAT", o.user);
    Expect(want, "DOOR32.SYS", o.door32);
    if (listed) want["QUELL.CFG"] = config;
    Expect(want, "QUELL.DAT", o.code ? record : o.record);
    if (status != (o.code ? 0 : o.status)) Broken("apply: exit status " + std::to_string(status));
    const std::string expected_out =
        kBanner + (o.code ? "An unexpected FATAL error has occurred.\r\nCannot continue.\r\n" : "");
    if (out != expected_out) Broken("apply: console output differs: " + out);
  } else {
    model::UndoInput in;
    in.door = door;
    in.user = user;
    in.record = record;
    in.door32 = door32;
    in.which = mode == 1 ? model::Undo::All : mode == 2 ? model::Undo::Alias : model::Undo::Graphics;
    const model::UndoOutcome o = model::UndoRun(in);
    Expect(want, "DOOR.SYS", o.door);
    Expect(want, "USERINFO.DAT", o.user);
    Expect(want, "DOOR32.SYS", o.door32);
    Expect(want, "QUELL.DAT", o.record);
    if (o.no_record) {
      if (status != 0 || out != kBanner + "Unable to find QUELL.DAT file.\r\nCannot continue.\r\n")
        Broken("undo: the missing record was not reported: " + out);
    } else if (o.code) {
      if (status != 255 || out.rfind(kBanner + "\r\n", 0) != 0 ||
          out.find(" in line 0 of module QUELL20  at address ") == std::string::npos)
        Broken("undo: failure " + std::to_string(o.code) + " not reported: " + out);
    } else if (status != 0 || out != kBanner) {
      Broken("undo: exit status " + std::to_string(status) + ", output " + out);
    }
  }
  if (seen != want) {
    std::string names;
    for (const auto& [n, b] : seen) names += " " + n + "(" + std::to_string(b.size()) + ")";
    names += " /";
    for (const auto& [n, b] : want) names += " " + n + "(" + std::to_string(b.size()) + ")";
    Broken("the files differ from the model:" + names);
  }
  return 0;
}
