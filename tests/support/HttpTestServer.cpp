/*
 * Runs a loopback HTTP server whose reply on each connection is a test-supplied script. The
 * constructor binds an ephemeral port and starts Serve on its own thread; Serve accepts one client
 * at a time, runs the script on it and records each request head and the bytes sent under mutex_,
 * waking WaitForRequests and WaitForScripts through changed_. One byte on the stop pipe, written
 * by the destructor, wakes every poll in Serve and in the connection's waits so the thread can be
 * joined.
 */
#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <stdexcept>

namespace vidora::test {
namespace {

// ReadRequest stops once the head reaches this size even without a blank line; one recv can push
// it up to 4095 bytes past.
constexpr size_t MaxRequestHead = 64 * 1024;

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

bool THttpTestConnection::WaitFor(short events) {
  pollfd fds[2] = {{socket_, events, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // Success needs socket readiness with no stop byte; a hangup or error also counts as ready and
    // the next recv or send reports it. The stop byte is never read, so every wait after a stop
    // fails too.
    return ready > 0 && fds[1].revents == 0;
  }
}

std::string THttpTestConnection::ReadRequest() {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < MaxRequestHead) {
    if (!WaitFor(POLLIN)) return {};
    char buffer[4096];
    const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    head.append(buffer, static_cast<size_t>(got));
  }
  // A request is recorded only once a head was read, so a connection the client never uses keeps
  // RequestIndex at -1.
  requestIndex_ = onRequest_(head);
  return head;
}

bool THttpTestConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!WaitFor(POLLOUT)) return false;
    const ssize_t sent = send(socket_, bytes.data(), std::min<size_t>(bytes.size(), 64 * 1024),
                              MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return false;
    // Counted per chunk, so a send that later fails still reports what got out.
    bytesSent_ += static_cast<size_t>(sent);
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool THttpTestConnection::Pause(std::chrono::milliseconds pause) {
  pollfd stop = {stopFd_, POLLIN, 0};
  // poll gives 0 when the whole pause passes and 1 when the stop byte arrives.
  return poll(&stop, 1, static_cast<int>(pause.count())) == 0;
}

bool THttpTestConnection::HoldUntilClientLeaves() {
  for (;;) {
    if (!WaitFor(POLLIN)) return false;
    char buffer[4096];
    const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) return true;
  }
}

THttpTestServer::THttpTestServer(TScript script) : script_(std::move(script)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 from the zeroed address lets the kernel pick a free port, which getsockname reads back.
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(listener_, 16) != 0 || pipe2(stopPipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

THttpTestServer::~THttpTestServer() {
  const char stop = 1;
  (void)!write(stopPipe_[1], &stop, 1);
  // Joined before the descriptors close, so neither Serve nor a running script polls a closed fd.
  thread_.join();
  close(listener_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

std::string THttpTestServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<THttpTestExchange> THttpTestServer::Exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

bool THttpTestServer::WaitForRequests(size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return exchanges_.size() >= count; });
}

bool THttpTestServer::WaitForScripts(size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return scriptsEnded_ >= count; });
}

void THttpTestServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    THttpTestConnection connection(client, stopPipe_[0], [this](const std::string& request) {
      std::lock_guard lock(mutex_);
      exchanges_.push_back({request, 0});
      changed_.notify_all();
      return static_cast<int>(exchanges_.size() - 1);
    });
    // The script runs on the server thread, so the next client waits in the backlog until it
    // returns.
    script_(connection);
    close(client);
    // Connections without a request are not counted as ended scripts; BytesSent is filled in only
    // after the script finished.
    if (connection.RequestIndex() < 0) continue;
    std::lock_guard lock(mutex_);
    exchanges_[static_cast<size_t>(connection.RequestIndex())].BytesSent = connection.BytesSent();
    ++scriptsEnded_;
    changed_.notify_all();
  }
}

std::string HttpAnswer(int status, std::string_view body,
                       const std::vector<std::pair<std::string, std::string>>& headers,
                       bool withLength) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  // With withLength false, hasLength starts true and no length is added. E.g. HttpAnswer(404,
  // "gone") gives the status line, "Content-Length: 4", "Connection: close", a blank line and
  // "gone".
  bool hasLength = !withLength;
  for (const auto& [name, value] : headers) {
    answer += name + ": " + value + "\r\n";
    if (Lower(name) == "content-length") hasLength = true;
  }
  if (!hasLength) answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  answer += "Connection: close\r\n\r\n";
  answer += body;
  return answer;
}

std::string RequestHeader(const std::string& request, std::string_view name) {
  const std::string wanted = Lower(name) + ":";
  // Starts after the request line; the blank line ending the head yields an empty line that
  // matches nothing.
  size_t start = request.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const size_t end = request.find("\r\n", start);
    const std::string line = request.substr(start, end == std::string::npos ? end : end - start);
    if (Lower(line).rfind(wanted, 0) == 0) {
      std::string value = line.substr(wanted.size());
      // Leading spaces are trimmed, trailing ones kept: "Range: bytes=0-" asked as "range" gives
      // "bytes=0-".
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
    start = end;
  }
  return {};
}

std::string RequestTarget(const std::string& request) {
  const size_t first = request.find(' ');
  if (first == std::string::npos) return {};
  const size_t second = request.find(' ', first + 1);
  if (second == std::string::npos) return {};
  // The text between the first two spaces: "GET /a?b HTTP/1.1" gives "/a?b".
  return request.substr(first + 1, second - first - 1);
}

}  // namespace vidora::test
