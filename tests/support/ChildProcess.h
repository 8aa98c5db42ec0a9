// A program run as a child process, for tests that drive it from outside as
// a user or a shell would: its output read as it comes, signals sent to it,
// its standard output closed under it, a file-size limit of its own.  Its
// standard output and error share one pipe unless the error goes to a file.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vidora::test {

struct ChildOptions {
  // Variables set in the child's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The child's RLIMIT_FSIZE.  The child ignores SIGXFSZ, so a write beyond
  // the limit fails with EFBIG as one on a full disk fails with ENOSPC; the
  // test process keeps its own limit.
  rlim_t fileSizeLimit = RLIM_INFINITY;
  // The file the child's standard error goes to; empty: the pipe.
  std::string errorFile;
};

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const ChildOptions& options = {});
  // Kills and reaps a child that was not waited for.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // What the child has written so far (what the Read calls took in).
  const std::string& Output() const { return output_; }
  // Reads until `part` appears in the output, the pipe closes or `timeout`
  // passes (part empty: until the pipe closes); true when it got there.
  bool ReadUntil(const std::string& part, std::chrono::milliseconds timeout);
  // Closes the test's end of the pipe: the child's next write to it fails
  // (EPIPE, or SIGPIPE when the child does not ignore it).
  void CloseOutput();
  // Waits for the child to end: its exit status, -1 when it did not exit
  // normally (a signal).
  int Wait();
  // Reads everything the child writes, then Wait().
  int Finish();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool waited_ = false;
  int status_ = -1;
  std::string output_;
};

#ifdef VIDORA_CLI
// vidora-cli of this build as a child; it finds its Lib folder (and the DVD
// plug-in in it) beside it through VIDORA_HOME.
inline ChildProcess VidoraCli(const std::vector<std::string>& arguments, ChildOptions options = {}) {
  const std::string program = VIDORA_CLI;
  options.environment.emplace_back("VIDORA_HOME", program.substr(0, program.rfind('/')));
  return ChildProcess(program, arguments, options);
}
#endif

}  // namespace vidora::test
