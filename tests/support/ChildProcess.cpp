/*
 * Runs a program as a child process whose standard output, and its standard error unless a file is
 * named for it, feed one pipe the test reads. The constructor builds argv and the merged
 * environment, forks, redirects the child's output and sets its file-size limit before execve. The
 * parent then keeps only the read end. ReadUntil collects output into Output() until some text
 * appears or the pipe closes. Wait reaps the child once and caches its status, and the destructor
 * kills and reaps any child that was never waited for.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace vidora::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const ChildOptions& options) {
  int fds[2];
  // When the pipe cannot be made, pid_ and fd_ stay -1, so ReadUntil returns false and Wait
  // returns -1 without touching any process.
  if (pipe(fds) != 0) return;
  // Everything the child needs is made before the fork: after it, in a
  // process with threads, only async-signal-safe calls are sound.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The inherited variables whose names the options override are dropped before the options' own
  // values are appended, so each overridden name appears once. envp holds pointers into these
  // strings, so it is built only after the last push_back.
  std::vector<std::string> assignments;
  auto replaced = [&](const std::string& assignment) {
    for (const auto& [name, value] : options.environment)
      if (assignment.rfind(name + "=", 0) == 0) return true;
    return false;
  };
  for (char** variable = environ; *variable; ++variable)
    if (!replaced(*variable)) assignments.emplace_back(*variable);
  for (const auto& [name, value] : options.environment) assignments.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& assignment : assignments) envp.push_back(assignment.data());
  envp.push_back(nullptr);
  pid_ = fork();
  // This is the child: from here on only plain system calls are made before execve.
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    if (options.errorFile.empty()) {
      dup2(fds[1], STDERR_FILENO);
    } else {
      const int error = open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error < 0) _exit(126);
      dup2(error, STDERR_FILENO);
      close(error);
    }
    close(fds[0]);
    close(fds[1]);
    // The limit and the ignored SIGXFSZ apply to the child only, so an oversized write there fails
    // with EFBIG instead of killing it.
    if (options.fileSizeLimit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = options.fileSizeLimit;
      // Exit code 126 marks a setup failure and 127 an execve failure, so a test can tell either
      // from the program's own exit codes.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent closes its copy of the write end, so the read end sees end-of-file once the child
  // and its descendants close theirs.
  close(fds[1]);
  fd_ = fds[0];
}

// The moved-from object is left with pid_ and fd_ at -1, so its destructor neither closes the pipe
// nor kills the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      waited_(other.waited_),
      status_(other.status_),
      output_(std::move(other.output_)) {}

ChildProcess::~ChildProcess() {
  if (fd_ >= 0) close(fd_);
  // An unwaited child is killed and reaped here so a failing test leaves no stray process running.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::ReadUntil(const std::string& part, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // With an empty part the find test is skipped and the loop runs until end-of-file or the
  // deadline.
  while (part.empty() || output_.find(part) == std::string::npos) {
    if (fd_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{fd_, POLLIN, 0};
    // A poll timeout or interruption loops back, and the deadline check above then ends the wait.
    if (poll(&wait, 1, int(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t read = ::read(fd_, chunk, sizeof chunk);
    // End-of-file or a read error counts as success only when the caller was waiting for the pipe
    // to close.
    if (read <= 0) return part.empty();
    output_.append(chunk, size_t(read));
  }
  return true;
}

void ChildProcess::CloseOutput() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int ChildProcess::Wait() {
  // Later calls return the cached status, because a reaped pid must not be waited for again.
  if (waited_ || pid_ <= 0) return status_;
  int status = 0;
  waitpid(pid_, &status, 0);
  waited_ = true;
  // An exit by signal gives -1, as a status a normal exit could also give cannot tell the two
  // apart.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

int ChildProcess::Finish() {
  // The pipe is drained first so a child blocked on a full pipe can finish before Wait blocks on
  // it.
  ReadUntil("", std::chrono::minutes(5));
  return Wait();
}

}  // namespace vidora::test
