// vidora-cli's progress view: plain lines for a log file (no control
// characters, at most one per task and second), in-place redraw on a
// terminal, quiet output, and the remaining-time estimate.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliText.h"
#include "ProgressView.h"

namespace vidora::cli {
namespace {

using Clock = TProgressView::Clock;
using std::chrono::milliseconds;

// A FILE* that collects what is written to it.
class Capture {
 public:
  // open_memstream gives a FILE* whose text lands in buffer_ and size_ when the stream is flushed
  // or closed.
  Capture() : file_(open_memstream(&buffer_, &size_)) {}
  ~Capture() {
    // The stream is closed before its buffer is freed, because closing is what updates and
    // finishes the buffer.
    std::fclose(file_);
    std::free(buffer_);
  }
  // The object owns the stream and the buffer, so it cannot be copied.
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::FILE* file() { return file_; }
  // The flush updates buffer_ and size_ before the text is read.
  std::string Text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }
  // Only lines ended by '\n' are returned; text after the last newline is left out.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string text = Text();
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
      lines.push_back(text.substr(0, end));
      text.erase(0, end + 1);
    }
    return lines;
  }

 private:
  // buffer_ and size_ are declared before file_, so they are set up before file_'s initializer
  // passes their addresses to open_memstream.
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// Any byte below 0x20 except '\n' counts, so a carriage return or an escape sequence is caught;
// DEL (0x7F) is not checked.
bool HasControlCharacters(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 && c != '\n') return true;
  return false;
}

TEST(CliProgress, ALogGetsPlainLinesAtMostOncePerSecondAndTask) {
  Capture out, errors;
  // Every call takes an explicit time point from a fixed start, so no real clock is read.
  const Clock::time_point t0{};
  {
    // The view lives in its own scope, so it is destroyed before the captured text is read.
    TProgressView view(out.file(), errors.file(), false, false);
    view.SetTasks({"a.avi -> a.mp4", "b.avi -> b.mp4"});
    view.Progress(0, 0.0, t0);
    view.Progress(0, 0.25, t0 + milliseconds(500));   // within the second: no line
    view.Progress(1, -1, t0 + milliseconds(600));     // another task: its own line
    view.Progress(0, 0.5, t0 + milliseconds(1100));
    view.Tick(t0 + milliseconds(1500));               // nothing on a log
    view.Ended(0, TTaskEnd::Finished, "", t0 + milliseconds(2000));
    view.Ended(1, TTaskEnd::Failed, "Cannot open encoder", t0 + milliseconds(2500));
  }
  const std::vector<std::string> lines = out.Lines();
  // Four lines: task 1 at 0%, task 2's first update, task 1 at 50% once a second has passed, and
  // task 1 finished. The 500 ms update gives no line, and the failure goes to the error stream.
  ASSERT_EQ(lines.size(), 4u) << out.Text();
  EXPECT_EQ(lines[0], "[1/2] a.avi -> a.mp4:   0.0%  elapsed 00:00:00  remaining --:--:--");
  // A negative fraction means the progress is unknown and is shown as "--%".
  EXPECT_EQ(lines[1], "[2/2] b.avi -> b.mp4:   --%  elapsed 00:00:00  remaining --:--:--");
  // At 1100 ms and 0.5, the time left is 1100 × 0.5 / 0.5 = 1100 ms, which is shown as 00:00:01.
  EXPECT_EQ(lines[2], "[1/2] a.avi -> a.mp4:  50.0%  elapsed 00:00:01  remaining 00:00:01");
  EXPECT_EQ(lines[3], "[1/2] a.avi -> a.mp4: finished in 00:00:02");
  EXPECT_FALSE(HasControlCharacters(out.Text()));
  // Task 2's time counts from its first update at 600 ms, so it failed after 2500 - 600 = 1900 ms,
  // shown as 00:00:01.
  EXPECT_EQ(errors.Text(),
            "[2/2] b.avi -> b.mp4: failed after 00:00:01: Cannot open encoder\n");
}

// A stopped task's line names the file its converted part was kept as,
// escaped like every text; without a name it says only that it stopped.
TEST(CliProgress, AStoppedTaskNamesTheFileItsPartWasKeptAs) {
  Capture out, errors;
  const Clock::time_point t0{};
  {
    TProgressView view(out.file(), errors.file(), false, false);
    view.SetTasks({"a.avi -> a.mkv", "b.avi -> b.mkv"});
    view.Progress(0, 0.5, t0);
    // The escape byte in the kept file name is shown as \x1B.
    view.Ended(0, TTaskEnd::Stopped, "/out/a\x1b.unfinished.mkv", t0 + milliseconds(1500));
    // Task b had no update before this, so its elapsed time is zero.
    view.Ended(1, TTaskEnd::Stopped, "", t0 + milliseconds(1500));
  }
  const std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 3u) << out.Text();
  EXPECT_EQ(lines[1], "[1/2] a.avi -> a.mkv: stopped after 00:00:01; the part converted is kept "
                      "as /out/a\\x1B.unfinished.mkv");
  EXPECT_EQ(lines[2], "[2/2] b.avi -> b.mkv: stopped after 00:00:00");
  EXPECT_EQ(errors.Text(), "");
}

// A warning goes to the error stream, escaped, also when quiet.
TEST(CliProgress, AWarningIsOneLineOnTheErrorStreamEvenWhenQuiet) {
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    Capture out, errors;
    {
      TProgressView view(out.file(), errors.file(), false, quiet);
      view.SetTasks({"a.mkv -> a.mkv"});
      view.Ended(0, TTaskEnd::Finished, "", Clock::time_point{});
      // The newline in the warning is escaped, so the warning stays on one line.
      view.Warning(0, "输出时长 4.8 秒\n短");
      // A task index with no task writes nothing.
      view.Warning(1, "no such task");
    }
    EXPECT_EQ(errors.Text(), "[1/1] a.mkv -> a.mkv: warning: 输出时长 4.8 秒\\n短\n");
    EXPECT_EQ(out.Text(), quiet ? "" : "[1/1] a.mkv -> a.mkv: finished in 00:00:00\n");
  }
}

TEST(CliProgress, ATerminalRedrawsTheLiveLinesInPlace) {
  Capture out, errors;
  const Clock::time_point t0{};
  {
    // The last argument is the width that every drawn line must stay below.
    TProgressView view(out.file(), errors.file(), true, false, 100);
    view.SetTasks({"a.avi", "b.avi"});
    view.Progress(0, 0.1, t0);
    view.Progress(1, 0.2, t0 + milliseconds(10));
    view.Progress(0, 0.6, t0 + milliseconds(300));
    view.Ended(0, TTaskEnd::Stopped, "", t0 + milliseconds(400));
  }
  const std::string text = out.Text();
  EXPECT_NE(text.find('\r'), std::string::npos);
  // ESC[2A moves the cursor up two lines, so both live lines are redrawn in place.
  EXPECT_NE(text.find("\x1b[2A"), std::string::npos) << "two live lines were redrawn";
  // A 20-wide bar at 60% has 12 '#'.
  EXPECT_NE(text.find("[############........]  60.0%"), std::string::npos) << text;
  EXPECT_NE(text.find("[1/2] a.avi: stopped after 00:00:00\n"), std::string::npos) << text;
  // Every drawn line fits the terminal, so none wraps.
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    const size_t lastReturn = line.rfind('\r');
    const std::string visible =
        lastReturn == std::string::npos ? line : line.substr(lastReturn + 1);
    EXPECT_LT(visible.size(), 100u) << visible;
    start = end + 1;
  }
}

TEST(CliProgress, QuietShowsOnlyFailures) {
  Capture out, errors;
  {
    // A quiet terminal view writes no progress, notice or finished line.
    TProgressView view(out.file(), errors.file(), true, true);
    view.SetTasks({"a", "b"});
    view.Progress(0, 0.5, Clock::time_point{});
    view.Notice("Stopping");
    view.Ended(0, TTaskEnd::Finished, "", Clock::time_point{});
    view.Ended(1, TTaskEnd::Failed, "", Clock::time_point{});
  }
  EXPECT_EQ(out.Text(), "");
  // A failure with an empty message is reported as "unknown error".
  EXPECT_EQ(errors.Text(), "[2/2] b: failed after 00:00:00: unknown error\n");
}

TEST(CliProgress, RemainingTimeAndBar) {
  // The time left is elapsed × (1 - f) / f: 3000 ms at 0.75 leaves 1000 ms. At 1.0 it is 0, and a
  // tiny or negative fraction gives -1 (unknown).
  EXPECT_EQ(RemainingMs(10000, 0.5), 10000);
  EXPECT_EQ(RemainingMs(3000, 0.75), 1000);
  EXPECT_EQ(RemainingMs(5000, 1.0), 0);
  EXPECT_EQ(RemainingMs(5000, 0.005), -1) << "too early to tell";
  EXPECT_EQ(RemainingMs(5000, -1), -1);
  // The bar's width counts only the marks inside the brackets. The fraction is clamped, so 1.7
  // fills the bar and -1 leaves it empty, and 0.5 of 4 marks is 2.
  EXPECT_EQ(ProgressBar(0.0, 4), "[....]");
  EXPECT_EQ(ProgressBar(0.5, 4), "[##..]");
  EXPECT_EQ(ProgressBar(1.7, 4), "[####]");
  EXPECT_EQ(ProgressBar(-1, 4), "[....]");
}

struct EscapeCase {
  const char* text;
  bool keepNewlines;
  const char* shown;
};

TEST(CliText, ControlCharactersAreShownEscaped) {
  // Newline, tab and return are shown by name, and every other control byte as \xHH in upper-case
  // hex, including DEL and a C1 control written in UTF-8. Valid UTF-8 is kept as it is. A cut-off
  // sequence or Latin-1 bytes are not valid UTF-8, so each of those bytes is escaped. keepNewlines
  // keeps '\n' as a real newline.
  const EscapeCase cases[] = {
      {"plain name.avi", false, "plain name.avi"},
      {"two\nlines", false, "two\\nlines"},
      {"two\nlines", true, "two\nlines"},
      {"tab\tand\rreturn", false, "tab\\tand\\rreturn"},
      {"\x1b[2Jclear", false, "\\x1B[2Jclear"},
      {"bell\x07 del\x7f", false, "bell\\x07 del\\x7F"},
      {"\xc2\x9b csi", false, "\\xC2\\x9B csi"},         // U+009B, a C1 control
      {"\xe6\xb5\x8b\xe8\xaf\x95.mkv", false, "\xe6\xb5\x8b\xe8\xaf\x95.mkv"},  // UTF-8 stays
      {"cut \xe6\xb5", false, "cut \\xE6\\xB5"},            // no UTF-8
      {"latin1 \xe9t\xe9", false, "latin1 \\xE9t\\xE9"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(EscapeControls(c.text, c.keepNewlines), c.shown) << c.text;
}

TEST(CliProgress, LabelsAndMessagesAreShownEscaped) {
  Capture out, errors;
  TProgressView view(out.file(), errors.file(), false, false);
  view.SetTasks({"bad\nname\x1b[31m.avi -> x.mkv"});
  view.Progress(0, 0.5, Clock::time_point{});
  view.Ended(0, TTaskEnd::Failed, "x\x1b[2J: failed\n", Clock::time_point{});
  view.Error("vidora-cli: \x1b]0;title\x07");
  // Detail lines are indented by four spaces and escaped like every other text.
  view.Details({"[lib] one\rtwo"});
  EXPECT_FALSE(HasControlCharacters(out.Text())) << out.Text();
  EXPECT_FALSE(HasControlCharacters(errors.Text())) << errors.Text();
  EXPECT_NE(out.Text().find("bad\\nname\\x1B[31m.avi"), std::string::npos) << out.Text();
  const std::vector<std::string> lines = errors.Lines();
  ASSERT_EQ(lines.size(), 3u) << errors.Text();
  // Even the failure message's trailing newline is shown escaped.
  EXPECT_NE(lines[0].find("x\\x1B[2J: failed\\n"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "vidora-cli: \\x1B]0;title\\x07");
  EXPECT_EQ(lines[2], "    [lib] one\\rtwo");
}

// A reader that goes away marks the output closed: nothing more is written
// to it, errors still go out, and the program goes on.
TEST(CliProgress, AClosedOutputIsNotedAndNeverEndsTheProgram) {
  int fds[2];
  // The read end is closed at once, so every write to the pipe fails.
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* out = fdopen(fds[1], "w");
  ASSERT_NE(out, nullptr);
  close(fds[0]);  // the reader has gone
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  // SIGPIPE is ignored so that a failed write returns an error and does not kill the test process;
  // the old handler is put back afterwards.
  sigaction(SIGPIPE, &ignore, &old);
  Capture errors;
  {
    TProgressView view(out, errors.file(), false, false);
    view.SetTasks({"a.avi -> a.mkv"});
    EXPECT_FALSE(view.OutputClosed());
    view.Progress(0, 0.25, Clock::time_point{});
    // The first write fails and marks the output closed; the later progress, notice and stop lines
    // are not written to it.
    EXPECT_TRUE(view.OutputClosed());
    view.Progress(0, 0.5, Clock::time_point{} + std::chrono::seconds(2));
    view.Notice("Stopping");
    view.Ended(0, TTaskEnd::Stopped, "", Clock::time_point{} + std::chrono::seconds(3));
    view.Error("still shown");
    EXPECT_TRUE(view.OutputClosed());
  }
  sigaction(SIGPIPE, &old, nullptr);
  std::fclose(out);
  // The error stream still gets the error; a stopped task is reported on the output stream, so it
  // adds nothing here.
  EXPECT_EQ(errors.Text(), "still shown\n");
}

}  // namespace
}  // namespace vidora::cli
