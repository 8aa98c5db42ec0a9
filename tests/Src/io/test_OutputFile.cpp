// Local output files: which names are local files, exclusive creation
// through the URL opener (the created path is reported, nothing at the name
// is truncated), and write errors that reach the caller with the system's
// reason -- a short write goes on, a file-size limit is reported by the close.
// The limit tests run in a child process, so the test process keeps its own
// limit.
#include "OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>

#include "FFApi.h"
#include "FFLoad.h"
#include "TempDir.h"
#include "UrlOpener.h"

namespace vidora {
namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FFLoader().LoadLibraries(DecoderLibraries)); }
  test::TempDir dir_;
};

// Runs `body` in a child whose files may not grow beyond `limit` bytes (a
// write beyond fails with EFBIG, as on a full disk); the child's exit code.
int InLimitedChild(rlim_t limit, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit fsize{};
    getrlimit(RLIMIT_FSIZE, &fsize);
    fsize.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OutputFileTest, LocalNamesAndTheirPaths) {
  struct Case {
    std::string name;
    bool local;
    std::string path;
  };
  const Case cases[] = {
      {"/tmp/out.mp4", true, "/tmp/out.mp4"},
      {"relative/out.mkv", true, "relative/out.mkv"},
      {"file:/tmp/out.mp4", true, "/tmp/out.mp4"},
      {"unicode:utf8:/tmp/视频.mp4", true, "/tmp/视频.mp4"},
      {"/tmp/a:b.mp4", true, "/tmp/a:b.mp4"},
      {"nosuchprotocol:x.mp4", true, "nosuchprotocol:x.mp4"},
      {"udp://127.0.0.1:1234", false, ""},
      {"pipe:1", false, ""},
      {"rtmp://127.0.0.1/app/stream", false, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(LocalOutputPath(c.name, path), c.local) << c.name;
    if (c.local) {
      EXPECT_EQ(path, c.path) << c.name;
    }
  }
}

TEST_F(OutputFileTest, TheOpenerCreatesExclusivelyAndReportsWhatItCreated) {
  struct Case {
    const char* what;
    std::string libraryName;
    std::string path;
  };
  const Case cases[] = {
      {"a plain path", dir_.File("plain.wav"), dir_.File("plain.wav")},
      {"a file: name", "file:" + dir_.File("file.wav"), dir_.File("file.wav")},
      {"a wide name", std::string(WideNamePrefix) + dir_.File("视频.wav"), dir_.File("视频.wav")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AVFormatContext* raw = nullptr;
    ASSERT_EQ(AllocOutput(&raw, nullptr, "wav", c.libraryName), 0);
    TOutputContextPtr context(raw);
    std::string created = "stale";
    ASSERT_EQ(OpenOutputIo(context.get(), c.libraryName, nullptr, &created), 0);
    EXPECT_EQ(created, c.path);
    ff::avio_write(context->pb, reinterpret_cast<const unsigned char*>("data"), 4);
    EXPECT_EQ(CloseOutputIo(context.get()), 0);
    EXPECT_EQ(test::ReadFileBytes(c.path), "data");

    // Now the name is taken: a second open fails and truncates nothing.
    AVFormatContext* again = nullptr;
    ASSERT_EQ(AllocOutput(&again, nullptr, "wav", c.libraryName), 0);
    TOutputContextPtr second(again);
    created = "stale";
    EXPECT_EQ(OpenOutputIo(second.get(), c.libraryName, nullptr, &created), AVERROR(EEXIST));
    EXPECT_EQ(created, "");
    EXPECT_EQ(second->pb, nullptr);
    EXPECT_EQ(test::ReadFileBytes(c.path), "data");
  }
}

TEST_F(OutputFileTest, ADeviceIsWrittenAsItIsAndNotReportedAsCreated) {
  std::unique_ptr<TCustomIoStream> stream;
  bool created = true;
  ASSERT_EQ(OpenExclusiveOutput("/dev/null", stream, created), 0);
  EXPECT_FALSE(created);
  EXPECT_EQ(stream->Write(reinterpret_cast<const uint8_t*>("x"), 1), 1);
  EXPECT_EQ(stream->Close(), 0);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// A write that crosses the limit: the stream writes what fits, then fails
// with EFBIG instead of reporting the short count as the whole.
TEST_F(OutputFileTest, AShortWriteGoesOnAndThenFailsWithTheSystemsReason) {
  const std::string path = dir_.File("short.bin");
  const int code = InLimitedChild(100, [&] {
    std::unique_ptr<TCustomIoStream> stream;
    bool created = false;
    if (OpenExclusiveOutput(path, stream, created) != 0 || !created) return 1;
    std::vector<uint8_t> bytes(60, 'a');
    if (stream->Write(bytes.data(), 60) != 60) return 2;
    errno = 0;
    if (stream->Write(bytes.data(), 60) != -1) return 3;  // 40 bytes fit
    if (errno != EFBIG) return 4;
    return stream->Close() == 0 ? 0 : 5;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::filesystem::file_size(path), 100u);
}

// Bytes still in the I/O buffer when the limit is reached: closing reports
// the error (a caller that only looked at its writes would miss it).
TEST_F(OutputFileTest, ClosingReportsAWriteTheLimitRefused) {
  const std::string path = dir_.File("buffered.bin");
  const int code = InLimitedChild(1000, [&] {
    AVFormatContext* raw = nullptr;
    if (AllocOutput(&raw, nullptr, "wav", path) != 0) return 1;
    TOutputContextPtr context(raw);
    if (OpenOutputIo(context.get(), path, nullptr) != 0) return 2;
    std::vector<unsigned char> bytes(5000, 'b');
    ff::avio_write(context->pb, bytes.data(), int(bytes.size()));  // stays in the buffer
    return CloseOutputIo(context.get()) == AVERROR(EFBIG) ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vidora
