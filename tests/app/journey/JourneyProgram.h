// The test's side of a user journey: an X server of its own, the folders of
// a fresh user, the real program started with the journey driver preloaded
// (driver/JourneyRunner.h tells the steps and the report), and the driver's
// report read back.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace vidora::test {

// Xvfb on a display it finds free itself, for every journey of the run.
class TXServer {
 public:
  TXServer();  // throws when the server does not start
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;
  const std::string& Display() const { return display_; }

 private:
  TempDir logs_;
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

// A fresh user: home, data, configuration, cache and run-time folders, the
// program's base folder (VIDORA_HOME), a temporary folder, and a folder
// opener that records what the program asks it to open.
struct TJourneyWorld {
  TJourneyWorld();

  TempDir Root;
  std::string Home;
  std::string VidoraHome;
  std::string Tmp;
  std::string Sources;  // the journey's media files
  std::string Acks;     // the test's answers to the driver's marks
  std::string Bin;      // put first on the program's PATH
  std::string Runtime;
  std::string OpenedList;  // the addresses the folder opener was given, one a line

  // The output folder a fresh profile starts with.
  std::string DefaultOutputFolder() const { return Home + "/Documents/视频转换文件"; }
};

// One row of a task list snapshot: the status read by assistive tools and
// the visible cells by column caption.
struct TReportRow {
  std::string Status;
  std::map<std::string, std::string> Cells;
  // The cell under that caption; empty when the list has no such column.
  std::string Cell(const std::string& caption) const {
    const auto cell = Cells.find(caption);
    return cell == Cells.end() ? std::string() : cell->second;
  }
};

// What the driver reported (the lines of driver/JourneyReport.h).
class TDriverReport {
 public:
  static TDriverReport Read(const std::string& path);

  std::vector<std::string> Failures() const;
  // "title: text" of every message box shown, in order.
  std::vector<std::string> Messages() const;
  // The dialogs and message boxes no step of the journey asked for.
  std::vector<std::string> Unexpected() const;
  // The last snapshot with this label; none when there was none.
  std::optional<std::vector<TReportRow>> Rows(const std::string& label) const;
  // The output folder field's text reported with this label; empty when none.
  std::string Folder(const std::string& label) const;
  bool Done() const;
  // Every line, for failure messages.
  std::string Text() const { return text_; }

 private:
  std::vector<std::vector<std::string>> lines_;
  std::string text_;
};

// One run of the program with the driver doing `steps` (lines of
// tab-separated fields).  The program is killed if it is still running when
// the run object goes.
class TProgramRun {
 public:
  TProgramRun(const TXServer& server, const TJourneyWorld& world, const std::string& name,
              const std::vector<std::string>& steps);

  // Reads the program's output until the driver reaches the mark; false when
  // the program ended or the time ran out first.
  bool WaitForMark(const std::string& mark, std::chrono::seconds timeout);
  // Lets the driver go on after a mark.
  void Answer(const std::string& mark);
  void Signal(int signal);
  // The exit status once the program has ended (-1 for a signal); none when
  // it was still running after `timeout`.
  std::optional<int> WaitForEnd(std::chrono::seconds timeout);
  TDriverReport Report() const { return TDriverReport::Read(reportPath_); }
  // The program's standard error (the driver's lines, warnings, sanitizer
  // reports).
  std::string Log() const;

 private:
  const TJourneyWorld& world_;
  std::string reportPath_;
  std::string logPath_;
  std::unique_ptr<ChildProcess> child_;
};

// One step line from its fields.
std::string Step(std::initializer_list<std::string> fields);

}  // namespace vidora::test
