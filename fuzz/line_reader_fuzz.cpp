// The text-line reader and its end-of-file test against the model of the
// rules, on a real file: the same lines or the same failure, also from the
// whole-file reader, with the same line ends; no line with a NUL, a CR or an
// LF or beyond 32,766 bytes; and lines written back with their ends come back
// as they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/failure.h"
#include "fuzz_platform.h"
#include "model.h"
#include "store/channels.h"

namespace {

using quell::fuzz::ProcessEnded;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "line reader: %s\n", what);
  std::abort();
}

struct ReadResult {
  std::vector<std::string> lines;
  std::vector<bool> lf;  // per line: ended at a lone LF (only where the reader tells)
  int code = 0;
};

// Reads a file line by line the way the drop files are loaded, without the
// limit on the count of lines.
ReadResult ReadWithEditor(const std::string& path) {
  ReadResult result;
  quell::testing::ResetEditorState();
  try {
    quell::OpenForReading(path, quell::kDropChannel);
    do {
      std::string line;
      quell::ReadTextLine(quell::kDropChannel, line);
      result.lines.push_back(line);
    } while (!quell::AtEndOfFile(quell::kDropChannel));
    quell::CloseFile(quell::kDropChannel);
  } catch (const ProcessEnded&) {
    result.code = quell::LastErrorCode();
  }
  return result;
}

// The same through the whole-file reader, which also promises that each line
// lies in its bytes followed by its end, an LF or CR LF, and nothing else
// between the lines (the save writes runs of them as they are).
ReadResult ReadWholeWithEditor(const std::string& path, std::size_t size) {
  ReadResult result;
  quell::testing::ResetEditorState();
  try {
    quell::OpenForReading(path, quell::kDropChannel);
    std::string bytes;
    std::vector<quell::LineSpan> spans(size + 2);  // a file of n bytes holds at most n + 1 lines
    const int n = quell::ReadTextLines(quell::kDropChannel, bytes, spans.data(), static_cast<int>(spans.size()));
    if (n < 1 || static_cast<std::size_t>(n) > spans.size()) Broken("the whole-file reader counts no lines or too many");
    std::size_t next = 0;  // where the next line must begin
    for (int i = 0; i < n; ++i) {
      const quell::LineSpan& span = spans[static_cast<std::size_t>(i)];
      if (span.size == quell::kLineNotRead || span.offset != next || span.offset + span.size >= bytes.size())
        Broken("a line of the whole-file reader is not where the one before it ended");
      const quell::LineEnd end = quell::EndOfLine(bytes, span);
      const std::string_view tail = quell::LineEndBytes(end);
      if (bytes.compare(span.offset + span.size, tail.size(), tail) != 0)
        Broken("a line of the whole-file reader is not followed by its end in its bytes");
      result.lines.push_back(bytes.substr(span.offset, span.size));
      result.lf.push_back(end == quell::LineEnd::kLf);
      next = span.offset + span.size + tail.size();
    }
    if (next != bytes.size()) Broken("the whole-file reader left bytes after the last line");
    quell::CloseFile(quell::kDropChannel);
  } catch (const ProcessEnded&) {
    result.code = quell::LastErrorCode();
  }
  return result;
}

ReadResult ReadWithModel(const std::string& bytes) {
  ReadResult result;
  model::LineReader reader(bytes);
  do {
    std::string line;
    bool lf = false;
    if ((result.code = reader.Read(line, &lf))) break;
    result.lines.push_back(line);
    result.lf.push_back(lf);
  } while (!reader.AtEnd());
  return result;
}

quell::fuzz::FuzzPlatform* g_platform = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_platform) {
    g_platform = new quell::fuzz::FuzzPlatform();
    g_platform->current_directory = quell::fuzz::ScratchDirectory();
    quell::SetPlatform(g_platform);
  }
  const std::string dir = quell::fuzz::ScratchDirectory();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string in_path = dir + "/IN.TXT", out_path = dir + "/OUT.TXT";
  quell::fuzz::WriteHostFile(in_path, input);

  const ReadResult got = ReadWithEditor(in_path);
  const ReadResult want = ReadWithModel(input);
  if (got.code != want.code) Broken("the failure code differs from the rules");
  if (got.code == 0 && got.lines != want.lines) Broken("the lines differ from the rules");
  const ReadResult whole = ReadWholeWithEditor(in_path, input.size());
  if (whole.code != got.code || (got.code == 0 && whole.lines != got.lines))
    Broken("the whole-file reader differs from the line reader");
  if (got.code == 0 && whole.lf != want.lf) Broken("the line ends differ from the rules");
  for (const std::string& line : got.lines) {
    if (line.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
      Broken("a line holds a NUL, a CR or an LF");
    if (line.size() > model::kMaxLine) Broken("a line is longer than 32,766 bytes");
  }
  if (got.code) return 0;

  // Written back, each line with its own end, nothing else changes; read
  // again, the file gives the same lines with the same ends.
  quell::testing::ResetEditorState();
  try {
    quell::OpenForWriting(out_path, quell::kDropChannel);
    for (std::size_t i = 0; i < got.lines.size(); ++i)
      quell::WriteTextLine(quell::kDropChannel, got.lines[i], whole.lf[i] ? quell::LineEnd::kLf : quell::LineEnd::kCrLf);
    quell::CloseFile(quell::kDropChannel);
  } catch (const ProcessEnded&) {
    Broken("writing the lines back failed");
  }
  std::string written;
  if (!quell::fuzz::ReadHostFile(out_path, written)) Broken("the written file is missing");
  if (written != model::Join(want.lines, want.lf)) Broken("the written bytes are not the lines with their ends");
  const ReadResult again = ReadWholeWithEditor(out_path, written.size());
  if (again.code != 0 || again.lines != got.lines || again.lf != whole.lf)
    Broken("lines written and read back changed");
  return 0;
}
