// The journey driver's record of what it did and what the user was shown.
//
// One line per fact, fields separated by tabs, written and flushed at once so
// that a program killed in the middle leaves everything up to that moment:
//   step     <number> <command> <arguments...>   a step begins
//   message  <object name> <title> <text> <expected|unexpected>   a message box was shown
//   dialog   <object name> <title> <expected|unexpected>          another modal dialog was shown
//   row      <label> <row> <status> <column=text>...   one row of a task list snapshot
//   folder   <label> <text>                      the output folder field
//   title    <label> <text>                      the window title
//   mark     <name>                              a point the test waits for
//   fail     <reason>                            the step could not be done
//   note     <text>                              something that may explain a failure
//   done                                         every step was done
// Marks also go to standard output ("JOURNEY-MARK <name>") for the test that
// reads the program's output as it comes.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace vidora::journey {

class TJourneyReport {
 public:
  // An empty path writes nothing.
  explicit TJourneyReport(const QString& path);

  void Line(const QString& kind, const QStringList& fields = {});
  void Mark(const QString& name);

 private:
  struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, FileClose> file_;
};

}  // namespace vidora::journey
