// Shared pieces of the update-check tests: the Qt application the network
// classes need, bounded waits for signals, and compressed bodies.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vidora::test {

// One QCoreApplication for the whole test program (created on the main
// thread before the first test, destroyed after the last).
class TQtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "update-tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

// gtest owns registered environments.
inline ::testing::Environment* const QtApplication =
    ::testing::AddGlobalTestEnvironment(new TQtApplicationEnvironment);

// Runs the event loop until `done()` holds or `boundMs` has passed; true
// when it holds.  Blocks between events: the bound's timer is itself an
// event, so each wait ends at the latest when the bound does.
inline bool RunEventsUntil(const std::function<bool()>& done, int boundMs) {
  QTimer bound;
  bound.setSingleShot(true);
  bound.start(boundMs);
  while (!done() && bound.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

// `text` compressed with a gzip (window bits 31) or zlib (15) wrapper.
inline std::string Compress(std::string_view text, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}
inline std::string Gzip(std::string_view text) { return Compress(text, 31); }
inline std::string Zlib(std::string_view text) { return Compress(text, 15); }

}  // namespace vidora::test
