/*
 * Shows per-task progress, either as a live block of lines redrawn in place on a terminal or as
 * periodic log lines otherwise, and routes notices, warnings and errors around it. SetTasks names
 * the tasks, Progress and Ended update a task's state and decide when to draw, and Tick refreshes
 * a block that has gone stale. Each message first erases the live block with ClearLive, writes its
 * lines, then redraws the block if one was showing, so messages and progress never interleave.
 * liveLines_ counts the lines the block occupies, which tells ClearLive how far to move the cursor
 * up. A write error is cleared after each write, and a broken pipe on the output stream is
 * remembered in outputClosed_.
 */
#include "ProgressView.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "CliText.h"

namespace vidora::cli {
namespace {

// Without a terminal a task logs at most one line a second; on a terminal the block is redrawn at
// most every 100 ms, and Tick refreshes it after a second without a draw.
constexpr auto kLogInterval = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 20;

int64_t Milliseconds(TProgressView::Clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

std::string Percent(double fraction) {
  // Unknown progress, stored as a negative value, shows as "--%"; values above 1 show as 100%, and
  // 0.425 gives " 42.5%".
  if (fraction < 0) return "  --%";
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f%%", std::min(fraction, 1.0) * 100.0);
  return text;
}

// Cuts a label to `width` bytes, marking the cut; whole UTF-8 characters only.
std::string Fit(const std::string& label, size_t width) {
  if (label.size() <= width) return label;
  if (width < 4) return label.substr(0, 0);
  size_t keep = width - 3;
  while (keep > 0 && (static_cast<unsigned char>(label[keep]) & 0xC0) == 0x80) --keep;
  return label.substr(0, keep) + "...";
}

}  // namespace

int64_t RemainingMs(int64_t elapsedMs, double fraction) {
  // Extrapolates linearly from the time elapsed: 30000 ms at 0.25 leaves 30000 × 0.75 / 0.25 =
  // 90000 ms; below 1%, or with a negative elapsed time, it gives -1.
  if (fraction < 0.01 || elapsedMs < 0) return -1;
  if (fraction >= 1) return 0;
  return int64_t(std::llround(double(elapsedMs) * (1.0 - fraction) / fraction));
}

std::string ProgressBar(double fraction, int width) {
  const double done = std::clamp(fraction, 0.0, 1.0);
  // Truncated, so 0.57 of 20 cells fills 11.
  const int filled = int(done * width);
  return "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') + "]";
}

TProgressView::TProgressView(std::FILE* out, std::FILE* errors, bool terminal, bool quiet,
                             int columns)
    : out_(out), errors_(errors), terminal_(terminal), quiet_(quiet),
      columns_(std::max(columns, 40)) {}

// Destruction erases any live block still on screen.
TProgressView::~TProgressView() { ClearLive(); }

void TProgressView::SetTasks(std::vector<std::string> labels) {
  // The old block is erased first, because liveLines_ counted the old tasks' lines.
  ClearLive();
  tasks_.clear();
  tasks_.resize(labels.size());
  for (size_t task = 0; task < labels.size(); ++task)
    tasks_[task].label = EscapeControls(labels[task]);
}

std::string TProgressView::Prefix(size_t task) const {
  return "[" + std::to_string(task + 1) + "/" + std::to_string(tasks_.size()) + "] ";
}

std::string TProgressView::Times(const TTaskState& state, Clock::time_point now) const {
  const int64_t elapsed = Milliseconds(now - state.start);
  return "elapsed " + FormatClock(elapsed) + "  remaining " +
         FormatClock(RemainingMs(elapsed, state.fraction));
}

std::string TProgressView::LiveLine(size_t task, Clock::time_point now) const {
  const TTaskState& state = tasks_[task];
  const std::string tail = " " + ProgressBar(state.fraction, kBarWidth) + " " +
                           Percent(state.fraction) + "  " + Times(state, now);
  const std::string prefix = Prefix(task);
  // One column spare: a line that fills the terminal would wrap.
  const int room = columns_ - 1 - int(prefix.size() + tail.size());
  return prefix + Fit(tasks_[task].label, size_t(std::max(room, 8))) + tail;
}

std::string TProgressView::LogLine(size_t task, Clock::time_point now) const {
  const TTaskState& state = tasks_[task];
  return Prefix(task) + state.label + ": " + Percent(state.fraction) + "  " + Times(state, now);
}

void TProgressView::CheckWrite(std::FILE* stream) {
  if (!std::ferror(stream)) return;
  // Only a broken pipe on the output marks it closed; the error flag is cleared either way, so a
  // later ferror reflects only later writes.
  if (stream == out_ && errno == EPIPE) outputClosed_ = true;
  std::clearerr(stream);
}

void TProgressView::WriteLine(std::FILE* stream, const std::string& text) {
  if (!Writable(stream)) return;
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  // Flushed at once, so lines keep their order across the output and error streams.
  std::fflush(stream);
  CheckWrite(stream);
}

void TProgressView::ClearLive() {
  if (!terminal_ || liveLines_ == 0) return;
  // liveLines_ is zeroed before the writability check, so the count is dropped even when nothing
  // can be written.
  const int lines = std::exchange(liveLines_, 0);
  if (!Writable(out_)) return;
  // Up to the first live line, then clear to the end of the screen.
  std::fprintf(out_, "\x1b[%dA\r\x1b[J", lines);
  std::fflush(out_);
  CheckWrite(out_);
}

void TProgressView::DrawLive(Clock::time_point now) {
  if (!terminal_ || quiet_ || !Writable(out_)) return;
  ClearLive();
  for (size_t task = 0; task < tasks_.size(); ++task) {
    // Only tasks that have started and not ended get a line, and each line adds one to liveLines_.
    if (!tasks_[task].started || tasks_[task].ended) continue;
    std::fprintf(out_, "\r%s\n", LiveLine(task, now).c_str());
    ++liveLines_;
  }
  std::fflush(out_);
  CheckWrite(out_);
  lastDraw_ = now;
}

void TProgressView::Progress(size_t task, double fraction, Clock::time_point now) {
  if (task >= tasks_.size()) return;
  TTaskState& state = tasks_[task];
  if (state.ended) return;
  const bool first = !state.started;
  if (first) {
    state.started = true;
    state.start = now;
  }
  // A negative fraction is stored as -1, meaning unknown, and values above 1 are capped at 1.
  state.fraction = fraction < 0 ? -1 : std::min(fraction, 1.0);
  if (quiet_) return;
  if (terminal_) {
    // A task's first report draws at once; later reports wait out the redraw interval.
    if (first || now - lastDraw_ >= kRedrawInterval) DrawLive(now);
  } else if (first || now - state.lastLine >= kLogInterval) {
    WriteLine(out_, LogLine(task, now));
    state.lastLine = now;
  }
}

void TProgressView::Ended(size_t task, TTaskEnd end, const std::string& message,
                          Clock::time_point now) {
  // A second end report for a task is ignored.
  if (task >= tasks_.size() || tasks_[task].ended) return;
  TTaskState& state = tasks_[task];
  state.ended = true;
  // A task that never reported progress shows zero time.
  const std::string took = state.started ? FormatClock(Milliseconds(now - state.start))
                                         : FormatClock(0);
  ClearLive();
  // Failures go to the error stream even in quiet mode; other endings are shown only when not
  // quiet.
  if (end == TTaskEnd::Failed) {
    WriteLine(errors_, Prefix(task) + state.label + ": failed after " + took + ": " +
                           (message.empty() ? "unknown error" : EscapeControls(message)));
  } else if (!quiet_) {
    const char* what = end == TTaskEnd::Finished ? ": finished in " : ": stopped after ";
    std::string line = Prefix(task) + state.label + what + took;
    // For a stopped task, the message is shown as the name under which the part already converted
    // is kept.
    if (end == TTaskEnd::Stopped && !message.empty())
      line += "; the part converted is kept as " + EscapeControls(message);
    WriteLine(out_, line);
  }
  // Redrawn so that the tasks still running show again below the finished line.
  DrawLive(now);
}

void TProgressView::Tick(Clock::time_point now) {
  // Refreshes the elapsed and remaining times when progress reports are sparse, and only while a
  // block is showing.
  if (terminal_ && liveLines_ > 0 && now - lastDraw_ >= kLogInterval) DrawLive(now);
}

void TProgressView::Notice(const std::string& text) {
  if (quiet_) return;
  // The block's size is taken before ClearLive zeroes it, to know whether to redraw afterwards.
  const int live = liveLines_;
  ClearLive();
  WriteLine(out_, EscapeControls(text));
  if (live > 0) DrawLive(Clock::now());
}

void TProgressView::Error(const std::string& text) {
  // Unlike Notice, errors are printed even in quiet mode.
  const int live = liveLines_;
  ClearLive();
  WriteLine(errors_, EscapeControls(text));
  if (live > 0) DrawLive(Clock::now());
}

void TProgressView::Warning(size_t task, const std::string& text) {
  if (task >= tasks_.size()) return;
  const int live = liveLines_;
  ClearLive();
  WriteLine(errors_, Prefix(task) + tasks_[task].label + ": warning: " + EscapeControls(text));
  if (live > 0) DrawLive(Clock::now());
}

void TProgressView::Details(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  const int live = liveLines_;
  ClearLive();
  // Each line goes to the error stream, indented by four spaces.
  for (const std::string& line : lines) WriteLine(errors_, "    " + EscapeControls(line));
  if (live > 0) DrawLive(Clock::now());
}

}  // namespace vidora::cli
