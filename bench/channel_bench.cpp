// Throughput of the text-line reader and writer through the channel layer,
// on files in a scratch directory (on tmpfs when /dev/shm is there, so that
// the figures show the code rather than the disk).  Each iteration is one
// whole file: open, every line, close; the writer's close includes the
// crash-safe replacement of the file.  The line-at-a-time calls serve
// QUELL.CFG and QUELL.DAT; the whole-file ones load and save the drop files.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/channels.h"

namespace {

constexpr int kChannel = 1;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Lines of the given length made of printable bytes, each ended by CR LF.
std::string LongLines(int count, std::size_t length) {
  std::string bytes;
  for (int n = 0; n < count; ++n) {
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>('A' + (i + n) % 26);
    bytes += "\r\n";
  }
  return bytes;
}

// The lines of a CR LF file, without their ends.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t cr; (cr = bytes.find("\r\n", start)) != std::string::npos; start = cr + 2)
    lines.push_back(bytes.substr(start, cr - start));
  return lines;
}

void ReadFile(benchmark::State& state, const std::string& path, std::size_t size) {
  std::string line;
  for (auto _ : state) {
    quell::OpenForReading(path, kChannel);
    do {
      quell::ReadTextLine(kChannel, line);
      benchmark::DoNotOptimize(line.data());
    } while (!quell::AtEndOfFile(kChannel));
    quell::CloseFile(kChannel);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void WriteFile(benchmark::State& state, const std::string& path, const std::vector<std::string>& lines,
               std::size_t size) {
  for (auto _ : state) {
    quell::OpenForWriting(path, kChannel);
    for (const std::string& line : lines) quell::WriteTextLine(kChannel, line);
    quell::CloseFile(kChannel);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void ReadWholeFile(benchmark::State& state, const std::string& path, std::size_t size) {
  std::string bytes;
  std::vector<quell::LineSpan> spans(64);
  for (auto _ : state) {
    bytes.clear();
    quell::OpenForReading(path, kChannel);
    benchmark::DoNotOptimize(quell::ReadTextLines(kChannel, bytes, spans.data(), static_cast<int>(spans.size())));
    quell::CloseFile(kChannel);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The save of an unchanged drop file: its bytes, CR LF and all, in one piece.
void WriteWholeFile(benchmark::State& state, const std::string& path, const std::string& bytes) {
  for (auto _ : state) {
    quell::OpenForWriting(path, kChannel);
    quell::WriteTextBytes(kChannel, bytes);
    quell::CloseFile(kChannel);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

std::string MakeScratchDirectory() {
  std::string base = "/dev/shm";
  struct stat st;
  if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const char* tmp = getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  std::string pattern = base + "/quell-channel-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror(pattern.c_str());
    std::exit(1);
  }
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const std::string dir = MakeScratchDirectory();
  struct Case {
    std::string label;
    std::string bytes;
    std::string path;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  cases.push_back({"door_sys_52_lines", ReadWhole(std::string(QUELL_EXAMPLE_DIR) + "/DOOR.SYS"), "", {}});
  cases.push_back({"60_lines_of_32766", LongLines(60, 32766), "", {}});
  for (Case& c : cases) {
    if (c.bytes.empty()) {
      std::fprintf(stderr, "channel_bench: no input for %s\n", c.label.c_str());
      return 1;
    }
    c.path = dir + "/" + c.label;
    c.lines = SplitLines(c.bytes);
    WriteWhole(c.path, c.bytes);
  }
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(("ReadTextLine/" + c.label).c_str(),
                                 [&c](benchmark::State& s) { ReadFile(s, c.path, c.bytes.size()); });
    benchmark::RegisterBenchmark(("WriteTextLine/" + c.label).c_str(), [&c](benchmark::State& s) {
      WriteFile(s, c.path, c.lines, c.bytes.size());
    });
    benchmark::RegisterBenchmark(("ReadTextLines/" + c.label).c_str(),
                                 [&c](benchmark::State& s) { ReadWholeFile(s, c.path, c.bytes.size()); });
    benchmark::RegisterBenchmark(("WriteTextBytes/" + c.label).c_str(),
                                 [&c](benchmark::State& s) { WriteWholeFile(s, c.path, c.bytes); });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (const Case& c : cases) unlink(c.path.c_str());
  rmdir(dir.c_str());
  return 0;
}
