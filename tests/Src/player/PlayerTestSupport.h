// Helpers of the player tests: a video output that keeps what it was shown,
// a recorder of the player's events (delivered on the main thread, which the
// tests serve while they wait), reading the test pattern's frame number from
// a shown picture, a loopback server that accepts connections and never
// answers, and one that breaks its answer off.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FFLog.h"
#include "FFPlayer.h"
#include "LibavHelpers.h"
#include "MainThreadQueue.h"

namespace vidora::test {

using namespace std::chrono_literals;

// Generous limit for anything the tests wait for.
constexpr std::chrono::milliseconds Patience = 20s;

// A copy of one presented picture.
struct ShownImage {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int stride = 0;
  int64_t time = -1;
  std::vector<uint8_t> pixels;

  const uint8_t* Pixel(int x, int y) const {
    return pixels.data() + size_t(y) * size_t(stride) + size_t(x) * size_t(bitsPerPixel / 8);
  }
  // (B + G + R) / 3 at x, y.
  int Level(int x, int y) const {
    const uint8_t* p = Pixel(x, y);
    return (p[0] + p[1] + p[2]) / 3;
  }
};

// The frame number spelled by the test pattern in the rectangle (x, y, w, h)
// of the picture; -1 when a block is neither clearly dark nor clearly light.
inline int PatternIndexIn(const ShownImage& image, int x, int y, int w, int h) {
  if (w < 2 * av::kPatternBits || h < 12) return -1;
  const int centreY = y + h - av::PatternStripHeight(h) / 2 - 1;
  int index = 0;
  for (int bit = 0; bit < av::kPatternBits; ++bit) {
    const int level = image.Level(x + (2 * bit + 1) * w / (2 * av::kPatternBits), centreY);
    if (level > 176)
      index |= 1 << bit;
    else if (level >= 80)
      return -1;
  }
  return index;
}

inline int PatternIndex(const ShownImage& image) {
  return PatternIndexIn(image, 0, 0, image.width, image.height);
}

// A video output of a fixed client size that keeps every picture's time and
// a copy of the last picture.  Present runs on the player's display thread.
class RecordingOutput : public TVideoOutput {
 public:
  RecordingOutput(int width, int height, int bitsPerPixel = 32)
      : width_(width), height_(height), bitsPerPixel_(bitsPerPixel) {}

  int BitsPerPixel() const override { return bitsPerPixel_; }
  void ClientSize(int& width, int& height) const override {
    width = width_;
    height = height_;
  }
  void Present(const TVideoImage& image) override {
    {
      std::lock_guard lock(mutex_);
      last_.width = image.Width;
      last_.height = image.Height;
      last_.bitsPerPixel = image.BitsPerPixel;
      last_.stride = image.Stride;
      last_.time = image.Time;
      last_.pixels.assign(image.Bits, image.Bits + size_t(image.Stride) * size_t(image.Height));
      times_.push_back(image.Time);
    }
    NotifyMainThreadWaiters();
  }

  int Count() const {
    std::lock_guard lock(mutex_);
    return int(times_.size());
  }
  std::vector<int64_t> Times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }
  ShownImage Last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  const int width_;
  const int height_;
  const int bitsPerPixel_;
  mutable std::mutex mutex_;
  ShownImage last_;
  std::vector<int64_t> times_;
};

// Records a player's states and positions.  The player fires its events on
// the main thread (the test's), so only the main thread touches the lists.
struct EventLog {
  std::vector<TPlayState> states;
  std::vector<int64_t> positions;

  void Attach(TFFPlayer& player) {
    player.OnState = [this](TFFPlayer&, TPlayState state) { states.push_back(state); };
    player.OnPosition = [this](TFFPlayer&, int64_t pts) { positions.push_back(pts); };
  }
  int Count(TPlayState state) const {
    int n = 0;
    for (TPlayState s : states) n += s == state;
    return n;
  }
  bool Has(TPlayState state) const { return Count(state) > 0; }
};

// Records the process-wide logger's lines (from any thread) while alive.
class LogRecorder {
 public:
  LogRecorder() {
    TFFLogger& logger = DefaultLogger();
    savedLevel_ = logger.LogLevel();
    savedTrigger_ = logger.TriggerEventInMainThread;
    logger.TriggerEventInMainThread = false;
    logger.SetLogLevel(llInfo);
    logger.OnLog = [this](const void*, uint32_t, TLogLevel, const std::string& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back(text);
    };
  }
  ~LogRecorder() {
    TFFLogger& logger = DefaultLogger();
    logger.OnLog = nullptr;
    logger.SetLogLevel(savedLevel_);
    logger.TriggerEventInMainThread = savedTrigger_;
  }
  // Lines that contain text.
  std::vector<std::string> Lines(const std::string& text) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& line : lines_)
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }
  int Count(const std::string& text) const { return int(Lines(text).size()); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  TLogLevel savedLevel_;
  bool savedTrigger_;
};

// Serves the main thread's queue until done() or the limit.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = Patience) {
  return WaitServingMainThreadCalls(done, limit);
}

// A loopback TCP server that accepts connections and never sends a byte.
class SilentServer {
 public:
  SilentServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SilentServer() {
    stop_.store(true);
    thread_.join();
    for (int fd : accepted_) close(fd);
    close(listener_);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Accepted() const { return acceptedCount_.load(); }

 private:
  void Serve() {
    while (!stop_.load()) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      accepted_.push_back(fd);
      acceptedCount_.fetch_add(1);
      NotifyMainThreadWaiters();
    }
  }
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> acceptedCount_{0};
  std::vector<int> accepted_;  // server thread only, until joined
  std::thread thread_;
};

// A loopback HTTP server that answers every request with the headers of the
// whole body (no byte ranges) and then the first `sent` bytes of it, and
// hangs up: a network stream broken off in the middle.
class BreakingServer {
 public:
  BreakingServer(std::string body, size_t sent) : body_(std::move(body)), sent_(sent) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BreakingServer() {
    stop_.store(true);
    thread_.join();
    close(listener_);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Serve() {
    while (!stop_.load()) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      Answer(fd);
      close(fd);
    }
  }
  void Answer(int fd) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{fd, POLLIN, 0};
      if (poll(&readable, 1, 2000) <= 0) return;
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, size_t(got));
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " +
                              std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                              body_.substr(0, sent_);
    for (size_t done = 0; done < reply.size();) {
      const ssize_t put = send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
      if (put <= 0) return;
      done += size_t(put);
    }
  }
  const std::string body_;
  const size_t sent_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vidora::test
