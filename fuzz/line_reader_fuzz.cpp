// The text-line reader and its end-of-file test against the model of the
// rules, on a real file: the same lines or the same failure, also from the
// whole-file reader, no line with a NUL byte or beyond 32,766 bytes, and
// lines written back come back as the rules say.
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
// lies in its bytes followed by CR LF (the save writes runs of them as they are).
ReadResult ReadWholeWithEditor(const std::string& path, std::size_t size) {
  ReadResult result;
  quell::testing::ResetEditorState();
  try {
    quell::OpenForReading(path, quell::kDropChannel);
    std::string bytes;
    std::vector<quell::LineSpan> spans(size + 2);  // a file of n bytes holds at most n + 1 lines
    const int n = quell::ReadTextLines(quell::kDropChannel, bytes, spans.data(), static_cast<int>(spans.size()));
    if (n < 1 || static_cast<std::size_t>(n) > spans.size()) Broken("the whole-file reader counts no lines or too many");
    for (int i = 0; i < n; ++i) {
      const quell::LineSpan& span = spans[static_cast<std::size_t>(i)];
      if (span.size == quell::kLineNotRead || span.offset + span.size + 2 > bytes.size() ||
          bytes.compare(span.offset + span.size, 2, "\r\n") != 0)
        Broken("a line of the whole-file reader is not followed by CR LF in its bytes");
      result.lines.push_back(bytes.substr(span.offset, span.size));
    }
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
    if ((result.code = reader.Read(line))) break;
    result.lines.push_back(line);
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
  for (const std::string& line : got.lines) {
    if (line.find('\0') != std::string::npos) Broken("a line holds a NUL byte");
    if (line.size() > model::kMaxLine) Broken("a line is longer than 32,766 bytes");
  }
  if (got.code) return 0;

  // Written back, each line gets CR LF and nothing else changes; read
  // again, the file gives what the rules make of those bytes.
  quell::testing::ResetEditorState();
  try {
    quell::OpenForWriting(out_path, quell::kDropChannel);
    for (const std::string& line : got.lines) quell::WriteTextLine(quell::kDropChannel, line);
    quell::CloseFile(quell::kDropChannel);
  } catch (const ProcessEnded&) {
    Broken("writing the lines back failed");
  }
  std::string written;
  if (!quell::fuzz::ReadHostFile(out_path, written)) Broken("the written file is missing");
  if (written != model::Join(got.lines)) Broken("the written bytes are not the lines with CR LF");
  const ReadResult again = ReadWithEditor(out_path);
  const ReadResult again_want = ReadWithModel(written);
  if (again.code != again_want.code || again.lines != again_want.lines) Broken("reading the written file back differs");
  // Lines that end in LF run on into the next one; all others come back.
  bool plain = true;
  for (const std::string& line : got.lines)
    if (!line.empty() && line.back() == '\n') plain = false;
  if (plain && again.lines != got.lines) Broken("lines written and read back changed");
  return 0;
}
