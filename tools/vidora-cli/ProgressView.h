// Progress of a batch for a terminal or a log file.
//
// On a terminal each running task has one live line (label, bar, percentage,
// elapsed and remaining time) that is redrawn in place; finished tasks leave
// a line of their own above the live lines.  Anywhere else (a pipe, a log
// file) the view writes plain lines without control characters: at most one
// per task and second while it runs, and one when it ends.  Quiet views write
// only failures, to the error stream.  Every text is shown with its control
// characters escaped (EscapeControls), so a file name cannot redraw the
// terminal or split a log line.  A write to `out` that fails because the
// reader has gone (a closed pipe) marks the output closed; nothing more is
// written to it, and no write failure ever ends the program.
//
// Not thread-safe: the host calls it on its main thread.  Times come in as
// arguments so that the output depends only on the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vidora::cli {

enum class TTaskEnd { Finished, Failed, Stopped };

class TProgressView {
 public:
  using Clock = std::chrono::steady_clock;

  // `out` receives progress, `errors` the failures; `terminal`: redraw in
  // place on a terminal `columns` wide.
  TProgressView(std::FILE* out, std::FILE* errors, bool terminal, bool quiet, int columns = 80);
  ~TProgressView();
  TProgressView(const TProgressView&) = delete;
  TProgressView& operator=(const TProgressView&) = delete;

  // The batch's tasks, by task number (0-based), each with its label.
  void SetTasks(std::vector<std::string> labels);
  // A report of task `task`: `fraction` from 0 to 1, negative when unknown.
  // The first report starts the task's clock.
  void Progress(size_t task, double fraction, Clock::time_point now);
  // The end of a task; `message` says why it failed, or for a stopped task
  // names the file its converted part was kept as (none when empty).
  void Ended(size_t task, TTaskEnd end, const std::string& message, Clock::time_point now);
  // Refreshes the live lines' clocks (terminal only; at most once a second).
  void Tick(Clock::time_point now);
  // A line of information (not when quiet) or an error (always, to `errors`).
  void Notice(const std::string& text);
  void Error(const std::string& text);
  // Lines under a failure (a log's lines), indented, to `errors`.
  void Details(const std::vector<std::string>& lines);
  // A warning about task `task` that ended: one line to `errors`, also when
  // quiet ("[N/M] label: warning: text").
  void Warning(size_t task, const std::string& text);

  // The reader of `out` has gone.
  bool OutputClosed() const { return outputClosed_; }

 private:
  struct TTaskState {
    std::string label;
    bool started = false;
    bool ended = false;
    double fraction = -1;
    Clock::time_point start;
    Clock::time_point lastLine;  // last plain line written for it
  };

  std::string Prefix(size_t task) const;
  std::string Times(const TTaskState& state, Clock::time_point now) const;
  std::string LiveLine(size_t task, Clock::time_point now) const;
  std::string LogLine(size_t task, Clock::time_point now) const;
  // Terminal: removes the live lines / draws them below the cursor.
  void ClearLive();
  void DrawLive(Clock::time_point now);
  void WriteLine(std::FILE* stream, const std::string& text);
  // After a write: notes a closed `out` and clears the stream's error.
  void CheckWrite(std::FILE* stream);
  bool Writable(std::FILE* stream) const { return stream != out_ || !outputClosed_; }

  std::FILE* out_;
  std::FILE* errors_;
  const bool terminal_;
  const bool quiet_;
  const int columns_;
  std::vector<TTaskState> tasks_;
  int liveLines_ = 0;            // live lines now on the terminal
  Clock::time_point lastDraw_;   // last redraw of the live lines
  bool outputClosed_ = false;
};

// Remaining time of a task that has run `elapsedMs` and done `fraction`;
// -1 while that says nothing (no fraction, or under 1 percent done).
int64_t RemainingMs(int64_t elapsedMs, double fraction);

// "[#####.....]" with `width` cells between the brackets.
std::string ProgressBar(double fraction, int width);

}  // namespace vidora::cli
