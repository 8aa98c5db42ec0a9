// A scripted HTTP server on 127.0.0.1 for tests of HTTP clients.
//
// The server accepts one connection at a time on a thread of its own and
// hands each to the test's script, which reads the request and answers as
// it likes: at once, slowly, never, or with a broken or endless body.  Every
// wait of a script ends as soon as the server is stopped, so destroying the
// server never hangs on a script.  Plain POSIX sockets, no toolkit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vidora::test {

// One accepted connection, for the script.
class THttpTestConnection {
 public:
  // Records a request read; gives its index among all requests of the server.
  using TOnRequest = std::function<int(const std::string& request)>;
  THttpTestConnection(int socket, int stopFd, TOnRequest onRequest)
      : socket_(socket), stopFd_(stopFd), onRequest_(std::move(onRequest)) {}

  // The request head up to its blank line; empty when the client left first
  // or the server stops.
  std::string ReadRequest();
  // Sends all bytes; false when the client has gone or the server stops.
  bool Send(std::string_view bytes);
  // Waits `pause` (a slow server's pacing); false when the server stops.
  bool Pause(std::chrono::milliseconds pause);
  // Answers nothing and holds the line until the client leaves (true) or the
  // server stops (false).
  bool HoldUntilClientLeaves();

  size_t BytesSent() const { return bytesSent_; }
  // The index of the request read on this connection among all requests the
  // server has read (0 for the first); -1 before ReadRequest succeeded.
  int RequestIndex() const { return requestIndex_; }

 private:
  // Waits for `events` on the socket; false when the server stops first.
  bool WaitFor(short events);

  int socket_;
  int stopFd_;
  TOnRequest onRequest_;
  size_t bytesSent_ = 0;
  int requestIndex_ = -1;
};

// One request the server read and what its script sent back.
struct THttpTestExchange {
  std::string Request;    // the request head
  size_t BytesSent = 0;   // what the script managed to send
};

class THttpTestServer {
 public:
  // `script` serves each connection.  Clients may open connections they
  // never use (spare ones), so scripts count requests, not connections.
  using TScript = std::function<void(THttpTestConnection& connection)>;

  explicit THttpTestServer(TScript script);
  ~THttpTestServer();
  THttpTestServer(const THttpTestServer&) = delete;
  THttpTestServer& operator=(const THttpTestServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const;
  // The requests read so far, in order.
  std::vector<THttpTestExchange> Exchanges() const;
  // Waits until `count` requests have been read, at most `bound`; false when
  // the bound passed first.
  bool WaitForRequests(size_t count, std::chrono::milliseconds bound) const;
  // Waits until the scripts of `count` requests have ended, at most `bound`.
  bool WaitForScripts(size_t count, std::chrono::milliseconds bound) const;

 private:
  void Serve();

  TScript script_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};  // written once to stop every wait
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<THttpTestExchange> exchanges_;
  size_t scriptsEnded_ = 0;  // of connections that carried a request
  std::thread thread_;
};

// A complete HTTP/1.1 answer that closes the connection; Content-Length is
// added unless `headers` already name one or `withLength` is false.
std::string HttpAnswer(int status, std::string_view body,
                       const std::vector<std::pair<std::string, std::string>>& headers = {},
                       bool withLength = true);

// The value of a request header (first match, name in any case); empty when absent.
std::string RequestHeader(const std::string& request, std::string_view name);
// The request line's target ("/updater/?id=..."); empty for a malformed head.
std::string RequestTarget(const std::string& request);

}  // namespace vidora::test
