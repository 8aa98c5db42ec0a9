/*
 * Supports the journey tests from the test side. It starts a private Xvfb and reads back the
 * display number it chose, and it builds a throwaway user tree with a recording xdg-open. It then
 * launches the program with the driver preloaded and an environment confined to that tree, and
 * parses the driver's tab-separated report. A TProgramRun needs a live TXServer and TJourneyWorld:
 * it writes the steps file at construction, then the test alternates WaitForMark and Answer, and
 * finishes with WaitForEnd and Report. Each report line is split into fields, and the first field
 * names the kind of line.
 */
#include "JourneyProgram.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vidora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Creates the folder and any missing parents, then returns the path unchanged so the call can sit
// in a member initializer.
std::string MadeFolder(const std::string& path) {
  fs::create_directories(path);
  return path;
}

// Keeps empty fields and always pushes the text after the last separator. For example "a\t\tb"
// gives a, "", b; "x\n" gives "x" and ""; an empty line gives one empty field.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
    fields.push_back(line.substr(start, at - start));
  fields.push_back(line.substr(start));
  return fields;
}

// An unset variable reads as an empty string rather than a null pointer.
std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// --- X server -------------------------------------------------------------------------

TXServer::TXServer() {
  ChildOptions options;
  options.errorFile = logs_.File("xvfb.log");
  // -displayfd: the server takes the first free display and writes its
  // number to the given descriptor (our pipe) once it accepts clients.
  server_ = std::make_unique<ChildProcess>(
      "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
      options);
  // The first newline means the display number has been written. If none arrives within 30 s,
  // Xvfb's own log goes into the exception text.
  if (!server_->ReadUntil("\n", 30s))
    throw std::runtime_error("Xvfb did not start: " + ReadFileBytes(options.errorFile));
  // Output holds everything read so far, and only the text before the first newline is kept. For
  // example, "99\n" gives the display ":99".
  const std::string number = server_->Output().substr(0, server_->Output().find('\n'));
  display_ = ":" + number;
}

TXServer::~TXServer() {
  // SIGTERM asks the server to stop, and Finish then collects the child so no zombie is left.
  kill(server_->Pid(), SIGTERM);
  server_->Finish();
}

// --- A fresh user ---------------------------------------------------------------------

TJourneyWorld::TJourneyWorld()
    : Home(MadeFolder(Root.File("home"))),
      VidoraHome(MadeFolder(Root.File("vidora"))),
      Tmp(MadeFolder(Root.File("tmp"))),
      Sources(MadeFolder(Root.File("sources"))),
      Acks(MadeFolder(Root.File("acks"))),
      Bin(MadeFolder(Root.File("bin"))),
      Runtime(MadeFolder(Root.File("runtime"))),
      OpenedList(Root.File("opened.txt")) {
  // The XDG base directory rules require the runtime folder to be accessible by its owner alone.
  chmod(Runtime.c_str(), 0700);
  // The desktop's folder opener, as Qt finds it on a desktop it does not know.
  const std::string opener = Bin + "/xdg-open";
  // The script appends all its arguments as one line to OpenedList, which is how tests see what
  // the program asked to open.
  WriteFileBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + OpenedList + "'\n");
  chmod(opener.c_str(), 0755);
}

// --- The driver's report ----------------------------------------------------------------

TDriverReport TDriverReport::Read(const std::string& path) {
  TDriverReport report;
  report.text_ = ReadFileBytes(path);
  // Blank lines, including the one after the final newline, are dropped. Every kept line therefore
  // has at least one field, so line[0] and line.back() below are always valid.
  for (const std::string& line : Split(report.text_, '\n'))
    if (!line.empty()) report.lines_.push_back(Split(line, '\t'));
  return report;
}

std::vector<std::string> TDriverReport::Failures() const {
  std::vector<std::string> failures;
  for (const auto& line : lines_)
    if (line[0] == "fail" && line.size() > 1) failures.push_back(line[1]);
  return failures;
}

std::vector<std::string> TDriverReport::Messages() const {
  std::vector<std::string> messages;
  // On message lines the third field is the title and the fourth is the text.
  for (const auto& line : lines_)
    if (line[0] == "message" && line.size() > 3) messages.push_back(line[2] + ": " + line[3]);
  return messages;
}

std::optional<std::vector<TReportRow>> TDriverReport::Rows(const std::string& label) const {
  std::optional<std::vector<TReportRow>> rows;
  for (const auto& line : lines_) {
    // A "rows" header with this label starts a new, empty snapshot and discards the rows gathered
    // before it, so the last snapshot wins. Row lines seen before any header are skipped because
    // rows is still empty.
    if (line[0] == "rows" && line.size() > 1 && line[1] == label) rows.emplace();
    if (line[0] != "row" || line.size() < 4 || line[1] != label || !rows) continue;
    TReportRow row;
    row.Status = line[3];
    // Fields from the fifth on are caption=value, split at the first '='. For example "Name=a=b"
    // gives caption Name and value "a=b"; fields without '=' are dropped.
    for (size_t i = 4; i < line.size(); ++i) {
      const size_t equals = line[i].find('=');
      if (equals != std::string::npos) row.Cells[line[i].substr(0, equals)] = line[i].substr(equals + 1);
    }
    rows->push_back(std::move(row));
  }
  return rows;
}

std::string TDriverReport::Folder(const std::string& label) const {
  std::string folder;
  for (const auto& line : lines_)
    if (line[0] == "folder" && line.size() > 2 && line[1] == label) folder = line[2];
  return folder;
}

std::vector<std::string> TDriverReport::Unexpected() const {
  std::vector<std::string> unexpected;
  for (const auto& line : lines_) {
    // The marker is the last field, so it is checked before the kind of line.
    if (line.back() != "unexpected") continue;
    if (line[0] == "message" && line.size() > 3) unexpected.push_back("message \"" + line[2] + ": " + line[3] + "\"");
    if (line[0] == "dialog" && line.size() > 2) unexpected.push_back("dialog \"" + line[2] + "\" (" + line[1] + ")");
  }
  return unexpected;
}

bool TDriverReport::Done() const {
  for (const auto& line : lines_)
    if (line[0] == "done") return true;
  return false;
}

// --- A run of the program ---------------------------------------------------------------

TProgramRun::TProgramRun(const TXServer& server, const TJourneyWorld& world, const std::string& name,
                         const std::vector<std::string>& steps)
    : world_(world), reportPath_(world.Root.File(name + ".report")), logPath_(world.Root.File(name + ".log")) {
  // Steps are written one per line to a file named after the run, and the driver reads it through
  // VIDORA_JOURNEY_STEPS.
  const std::string stepsPath = world.Root.File(name + ".steps");
  std::string text;
  for (const std::string& step : steps) text += step + "\n";
  WriteFileBytes(stepsPath, text);

  std::string preload = VIDORA_JOURNEY_PRELOAD;
  // The driver library goes last in a space-separated LD_PRELOAD list, after any libraries the
  // build asks to preload first.
  preload += (preload.empty() ? "" : " ") + std::string(VIDORA_JOURNEY_DRIVER);
  ChildOptions options;
  options.errorFile = logPath_;
  options.environment = {
      {"DISPLAY", server.Display()},
      {"QT_QPA_PLATFORM", "xcb"},
      {"WAYLAND_DISPLAY", ""},
      {"XDG_CURRENT_DESKTOP", ""},
      {"LC_ALL", "C.UTF-8"},
      // No sound card is assumed: the preview plays into SDL's silent output.
      {"SDL_AUDIODRIVER", "dummy"},
      {"HOME", world.Home},
      {"XDG_DATA_HOME", world.Home + "/.local/share"},
      {"XDG_CONFIG_HOME", world.Home + "/.config"},
      {"XDG_CACHE_HOME", world.Home + "/.cache"},
      {"XDG_RUNTIME_DIR", world.Runtime},
      {"TMPDIR", world.Tmp},
      {"VIDORA_HOME", world.VidoraHome},
      {"PATH", world.Bin + ":" + EnvironmentValue("PATH")},
      // No session bus: nothing of the desktop the tests run on is reached.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + world.Root.File("no-bus")},
      {"LD_PRELOAD", preload},
      // The program's leaks are the leak tests' business; its other errors end it.
      {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0"},
      {"VIDORA_JOURNEY", name},
      {"VIDORA_JOURNEY_STEPS", stepsPath},
      {"VIDORA_JOURNEY_REPORT", reportPath_},
      {"VIDORA_JOURNEY_ACK_DIR", world.Acks},
  };
  child_ = std::make_unique<ChildProcess>(VIDORA_PROGRAM, std::vector<std::string>{}, options);
}

bool TProgramRun::WaitForMark(const std::string& mark, std::chrono::seconds timeout) {
  // The driver prints each mark as its own line, "JOURNEY-MARK <mark>", on the program's output.
  return child_->ReadUntil("JOURNEY-MARK " + mark + "\n", timeout);
}

// An empty file named after the mark in the acks folder is the answer the driver waits for.
void TProgramRun::Answer(const std::string& mark) { WriteFileBytes(world_.Acks + "/" + mark, ""); }

void TProgramRun::Signal(int signal) { kill(child_->Pid(), signal); }

std::optional<int> TProgramRun::WaitForEnd(std::chrono::seconds timeout) {
  // The output pipe closes when the program ends.
  if (!child_->ReadUntil("", timeout)) return std::nullopt;
  // Called only after the output has closed, so the wait for the exit status does not hang on a
  // live program.
  return child_->Wait();
}

std::string TProgramRun::Log() const { return ReadFileBytes(logPath_); }

// Joins fields with tabs, e.g. Step({"click", "OK"}) gives "click\tOK".
std::string Step(std::initializer_list<std::string> fields) {
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
  return line;
}

}  // namespace vidora::test
