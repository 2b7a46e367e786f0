#include "base/file_notes.h"

#include <cstring>
#include <utility>

namespace quell {

namespace notes_detail {
constinit Doing g_doing;
}  // namespace notes_detail

namespace {

using notes_detail::g_doing;

// A copy of a path that costs no allocation when it is short, as paths are.  Trivial to make and to destroy, so that the
// tables below cost the start and the end of a run nothing.
class PathCopy {
 public:
  void Assign(std::string_view text) {
    size_ = text.size();
    if (size_ <= sizeof short_) {
      if (size_) std::memcpy(short_, text.data(), size_);
      return;
    }
    if (!long_) long_ = new std::string;  // kept for the run
    long_->assign(text);
  }
  std::string_view View() const {
    return size_ <= sizeof short_ ? std::string_view(short_, size_) : std::string_view(*long_);
  }

 private:
  std::size_t size_ = 0;
  char short_[120] = {};
  std::string* long_ = nullptr;
};

// The file of each low channel, as noted when it was opened: the path as
// given, which a report maps onto the host again (every open costs a copy,
// every report may take a lookup).
struct ChannelFile {
  FileOp opened = FileOp::None;
  PathCopy dos;
};
constexpr int kNotedChannels = 8;
constinit ChannelFile g_channel_files[kNotedChannels]{};

NotedFailure* g_failure_made = nullptr;

}  // namespace

void notes_detail::NoteChannelOpen(const FileNote& note) {
  if (note.channel() < 0 || note.channel() >= kNotedChannels) return;
  ChannelFile& file = g_channel_files[note.channel()];
  file.opened = note.op();
  file.dos.Assign(note.dos());
}

bool NotingAnOpen() {
  return g_doing.path && (g_doing.op == FileOp::OpenRead || g_doing.op == FileOp::Write ||
                          g_doing.op == FileOp::Rewrite || g_doing.op == FileOp::Create);
}

NotedFailure& TheNotedFailure() {
  if (!g_failure_made) g_failure_made = new NotedFailure;  // kept for the run
  return *g_failure_made;
}

[[gnu::cold]] void NoteFailure(ErrorCode code) {
  // A read or write on a channel whose open failed and was let pass: the
  // open is the cause worth naming.
  NotedFailure& f = TheNotedFailure();
  if (code == kBadFileNumber && f.code == kFileNotFound && !f.reported) return;
  f.code = code;
  f.reported = false;
  f.told = std::move(f.next_told);
  f.next_told.clear();
  f.has_host_error = FindHostError(code, g_doing.path ? g_doing.path->kept_before() : 0, f.host_error);
  f.op = g_doing.op;
  f.opened = FileOp::None;
  f.dos.clear();
  f.host.clear();
  if (const FileNote* note = g_doing.path) {
    f.dos.assign(note->dos());
    f.host.assign(note->host());
  } else if (g_doing.channel > 0 && g_doing.channel < kNotedChannels) {
    const ChannelFile& file = g_channel_files[g_doing.channel];
    f.opened = file.opened;
    f.dos.assign(file.dos.View());
  }
}

[[gnu::cold]] void ExplainNextFailure(std::string what) { TheNotedFailure().next_told = std::move(what); }

[[gnu::cold]] void ResetFileNotes() {
  g_doing = {};
  if (g_failure_made) *g_failure_made = NotedFailure{};
  for (ChannelFile& file : g_channel_files) file.opened = FileOp::None;
}

}  // namespace quell
