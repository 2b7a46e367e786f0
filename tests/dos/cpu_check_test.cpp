// The start of QUELL.EXE refuses an 8086 and a 286 before it touches a
// 32-bit register.  No emulator here runs as either, so the real entry bytes
// of QUELL.EXE run in a small 16-bit interpreter that knows only what that
// code uses, with FLAGS bits 12-15 behaving as on each CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Cpu { i8086, i286, i386 };

// What FLAGS keeps of a value written to it: an 8086 reads bits 12-15 as
// set, a 286 in real mode as clear, a 386 lets 12-14 be set (15 reads 0).
std::uint16_t Kept(Cpu cpu, std::uint16_t v) {
  v |= 0x0002;
  switch (cpu) {
    case Cpu::i8086: return v | 0xF000;
    case Cpu::i286: return v & 0x0FFF;
    case Cpu::i386: return v & 0x7FFF;
  }
  return v;
}

struct Insn {
  std::uint8_t op = 0;
  int len = 0;  // 0: an instruction this interpreter doesn't know
  std::uint16_t imm = 0;
  std::uint8_t modrm = 0;
};

Insn Decode(const Bytes& b, std::size_t at) {
  auto byte = [&](std::size_t i) -> std::uint8_t { return at + i < b.size() ? b[at + i] : 0xF4; };
  Insn d{byte(0)};
  const std::uint8_t op = d.op;
  if (op == 0x9C || op == 0x9D || op == 0x90 || (op >= 0x50 && op <= 0x5F) || op == 0x0E || op == 0x1F) {
    d.len = 1;
  } else if ((op == 0x89 || op == 0x8B) && (byte(1) >> 6) == 3) {
    d.len = 2, d.modrm = byte(1);
  } else if (op == 0x25 || op == 0x0D || op == 0x3D || op == 0xA9 || op == 0xBA) {
    d.len = 3, d.imm = static_cast<std::uint16_t>(byte(1) | byte(2) << 8);
  } else if (op == 0x74 || op == 0x75) {
    d.len = 2, d.imm = static_cast<std::uint16_t>(static_cast<std::int8_t>(byte(1)));
  }
  return d;
}

std::string Unknown(const Bytes& code, std::size_t at) {
  std::ostringstream out;
  out << "unknown opcode 0x" << std::hex << int(Decode(code, at).op) << " at code offset 0x" << at;
  return out.str();
}

// The conditional branches of the straight run from the entry, up to the
// first instruction the interpreter doesn't know (its offset in stop).
std::vector<std::size_t> Branches(const Bytes& code, std::size_t entry, std::size_t& stop) {
  std::vector<std::size_t> found;
  for (stop = entry; Decode(code, stop).len; stop += static_cast<std::size_t>(Decode(code, stop).len))
    if (Decode(code, stop).op == 0x74 || Decode(code, stop).op == 0x75) found.push_back(stop);
  return found;
}

// Runs the entry code until it reaches the refusal (the code that loads the
// offset of the message into DX, after segment pushes and pops) or the first
// byte after the last branch to it.  Anything else is the reason it stopped.
std::string Decide(const Bytes& code, std::size_t entry, Cpu cpu, std::uint16_t flags) {
  const std::string text = "QUELL needs a 386 or later.";
  const auto found = std::search(code.begin(), code.end(), text.begin(), text.end());
  if (found == code.end()) return "no refusal text";
  const auto text_at = static_cast<std::uint16_t>(found - code.begin());
  auto refuses = [&](std::size_t at) {
    while (at < code.size() && (code[at] == 0x0E || code[at] == 0x1F)) ++at;
    const Insn d = Decode(code, at);
    return d.op == 0xBA && d.len && d.imm == text_at;
  };
  std::size_t stop = 0, past_checks = 0;
  for (std::size_t at : Branches(code, entry, stop))
    if (refuses(at + 2 + static_cast<std::int16_t>(Decode(code, at).imm))) past_checks = at + 2;
  if (!past_checks) return "no branch to the refusal before " + Unknown(code, stop);

  std::array<std::uint16_t, 8> r{};  // AX CX DX BX SP BP SI DI
  std::vector<std::uint16_t> stack;
  flags = Kept(cpu, flags);
  auto logic = [&](std::uint16_t v) {
    flags = static_cast<std::uint16_t>((flags & ~0x08C5) | (v ? 0 : 0x40) | (v & 0x8000 ? 0x80 : 0));
  };
  std::size_t ip = entry;
  for (int step = 0; step < 200; ++step) {
    if (refuses(ip)) return "refused";
    if (ip == past_checks) return "goes on";
    const Insn d = Decode(code, ip);
    if (!d.len) return Unknown(code, ip);
    ip += static_cast<std::size_t>(d.len);
    const int reg = (d.modrm >> 3) & 7, rm = d.modrm & 7;
    switch (d.op) {
      case 0x9C: stack.push_back(flags); break;
      case 0x9D:
      case 0x1F:
        if (stack.empty()) return "pop from an empty stack";
        if (d.op == 0x9D) flags = Kept(cpu, stack.back());
        stack.pop_back();
        break;
      case 0x89: r[rm] = r[reg]; break;
      case 0x8B: r[reg] = r[rm]; break;
      case 0x25: logic(r[0] &= d.imm); break;
      case 0x0D: logic(r[0] |= d.imm); break;
      case 0xA9: logic(r[0] & d.imm); break;
      case 0x3D:
        logic(static_cast<std::uint16_t>(r[0] - d.imm));
        if (r[0] < d.imm) flags |= 0x01;
        break;
      case 0x74: if (flags & 0x40) ip += static_cast<std::int16_t>(d.imm); break;
      case 0x75: if (!(flags & 0x40)) ip += static_cast<std::int16_t>(d.imm); break;
      case 0x0E: stack.push_back(0); break;
      case 0x90: break;
      default:  // 50-5F, push and pop of a register
        if (d.op <= 0x57) {
          stack.push_back(r[d.op - 0x50]);
        } else {
          if (stack.empty()) return "pop from an empty stack";
          r[d.op - 0x58] = stack.back(), stack.pop_back();
        }
    }
  }
  return "no decision in 200 steps";
}

struct Row {
  const char* name;
  Cpu cpu;
  std::uint16_t flags;  // FLAGS as the loader leaves them
  int nop_check;        // the check (0, 1) made two NOPs, or -1
  const char* expect;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class CpuCheck : public testing::TestWithParam<Row> {};

TEST_P(CpuCheck, Decides) {
  const Row& row = GetParam();
  std::ifstream in(QUELL_DOS_EXE, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), {}};
  ASSERT_TRUE(file.size() >= 0x1C && file[0] == 'M' && file[1] == 'Z') << QUELL_DOS_EXE << " is no MZ executable";
  auto word = [&](std::size_t at) { return static_cast<std::size_t>(file[at] | file[at + 1] << 8); };
  // The header's size in paragraphs, then CS:IP of the entry.
  const std::size_t cs = word(8) * 16 + word(0x16) * 16, entry = word(0x14);
  ASSERT_LT(cs + entry, file.size()) << "the entry point lies past the end of the file";
  Bytes code(file.begin() + static_cast<std::ptrdiff_t>(cs), file.end());
  if (row.nop_check >= 0) {
    std::size_t stop = 0;
    const std::vector<std::size_t> branches = Branches(code, entry, stop);
    ASSERT_GT(branches.size(), std::size_t(row.nop_check)) << "too few branches before " << Unknown(code, stop);
    code[branches[row.nop_check]] = code[branches[row.nop_check] + 1] = 0x90;
  }
  EXPECT_EQ(Decide(code, entry, row.cpu, row.flags), row.expect);
}

INSTANTIATE_TEST_SUITE_P(Start, CpuCheck, testing::Values(
  Row{"i8086_refused", Cpu::i8086, 0xF202, -1, "refused"},
  Row{"i286_refused", Cpu::i286, 0x0202, -1, "refused"},
  Row{"i386_goes_on", Cpu::i386, 0x0202, -1, "goes on"},
  Row{"i386_iopl3_goes_on", Cpu::i386, 0x3202, -1, "goes on"},
  // Each check alone: without the first, an 8086 gets through; the second
  // still stops a 286, and without it a 286 gets through.
  Row{"i8086_without_first_check_let_through", Cpu::i8086, 0xF202, 0, "goes on"},
  Row{"i286_without_first_check_refused", Cpu::i286, 0x0202, 0, "refused"},
  Row{"i286_without_second_check_let_through", Cpu::i286, 0x0202, 1, "goes on"}),
  [](const testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

}  // namespace
