/*
 * Tests how media names reach the library: when a file name needs the "unicode:utf8:" wide form,
 * how that form round-trips and is bounded, and which names go to the network. It also covers
 * reads and writes through the wide protocol, an interrupt that ends a blocked network read, and
 * that an existing file is read whatever its name resembles. WriteWav makes the input files
 * through the opener, ReadAllPacketBytes and BytesBehind measure what an open actually reads, and
 * TinyHttpServer serves a real network case. The byte counts come from the WAV sizes: 1600 bytes
 * per tenth, so 16000 for a default file.
 */
#include "UrlOpener.h"

#include <arpa/inet.h>
#include <clocale>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "FFApi.h"
#include "FFLoad.h"
#include "InterruptCB.h"
#include "TempDir.h"
#include "UnicodeProtocol.h"

namespace vidora {
namespace {

class UrlOpenerTest : public ::testing::Test {
 protected:
  // The fixture loads only the decoder libraries, which every opener test here needs before it can
  // open anything.
  void SetUp() override { ASSERT_TRUE(FFLoader().LoadLibraries(DecoderLibraries)); }
};

// Writes `tenths` tenths of a second (default one second) of 8 kHz mono PCM
// as a WAV file through the opener: 1600 bytes of samples per tenth.
int WriteWav(const std::string& libraryName, int tenths = 10) {
  // No format name is passed, so the container comes from libraryName alone. oc owns the context
  // from here on, so each early return frees it.
  AVFormatContext* raw = nullptr;
  int rc = AllocOutput(&raw, nullptr, nullptr, libraryName);
  if (rc < 0) return rc;
  TOutputContextPtr oc(raw);
  AVStream* st = ff::avformat_new_stream(oc.get(), nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  st->codecpar->sample_rate = 8000;
  st->codecpar->ch_layout = AV_CHANNEL_LAYOUT_MONO;
  st->codecpar->bits_per_coded_sample = 16;
  st->codecpar->block_align = 2;
  // At 8000 samples a second and 2 bytes a sample, one tenth is 800 samples and 1600 bytes. With a
  // time base of 1/8000, packet i starts at pts i*800: the third packet is at 1600, which is 0.2
  // s.
  st->time_base = {1, 8000};
  if ((rc = OpenOutputIo(oc.get(), libraryName, nullptr)) < 0) return rc;
  if ((rc = ff::avformat_write_header(oc.get(), nullptr)) < 0) return rc;
  AVPacket* pkt = ff::av_packet_alloc();
  for (int i = 0; i < tenths && rc >= 0; ++i) {
    // The same packet is refilled on each pass, because the interleaved write takes its reference
    // and leaves it blank. Each packet's bytes are set to its index, so the packets differ.
    ff::av_new_packet(pkt, 1600);
    std::memset(pkt->data, i, 1600);
    pkt->pts = pkt->dts = i * 800;
    pkt->duration = 800;
    pkt->stream_index = 0;
    rc = ff::av_interleaved_write_frame(oc.get(), pkt);
  }
  ff::av_packet_free(&pkt);
  // The trailer is written only when every packet was accepted; otherwise the first error code is
  // returned.
  if (rc >= 0) rc = ff::av_write_trailer(oc.get());
  return rc;
}

int64_t ReadAllPacketBytes(AVFormatContext* ctx) {
  AVPacket* pkt = ff::av_packet_alloc();
  int64_t total = 0;
  // The loop stops at the first negative result, so end of file and a read error both end the
  // count. Callers compare the total with the exact size they wrote.
  while (ff::av_read_frame(ctx, pkt) >= 0) {
    total += pkt->size;
    ff::av_packet_unref(pkt);
  }
  ff::av_packet_free(&pkt);
  return total;
}

TEST(UnicodeNames, ProtocolUrlsPassAndOnlyUnrepresentableNamesNeedTheWideForm) {
  std::setlocale(LC_CTYPE, "C");
  struct Case {
    std::string name;
    bool wide;
  } cases[] = {
      {"http://example.com/a.flv", false}, {"tcp://127.0.0.1:1234", false},
      {"udp://127.0.0.1:1234", false},     {"pipe:0", false},
      {"unicode:utf8:/tmp/x.avi", false},  {"/tmp/plain name.avi", false},
      {"/tmp/视频.avi", true},             {"HTTP://upper/视频", true},
      {"file:/tmp/视频.avi", true},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsWideName(c.name), c.wide) << c.name;
  EXPECT_EQ(ToLibraryName("/tmp/视频.avi"), "unicode:utf8:/tmp/视频.avi");
  EXPECT_EQ(ToLibraryName("/tmp/plain.avi"), "/tmp/plain.avi");

  // Under a UTF-8 locale every name is representable and passes unchanged.
  if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
    EXPECT_FALSE(NeedsWideName("/tmp/视频.avi"));
    std::setlocale(LC_CTYPE, "C");
  }
}

TEST(UnicodeNames, LibraryNamesRoundTripAndAreBounded) {
  std::setlocale(LC_CTYPE, "C");
  struct Case {
    std::string libraryName, fileName;
  } cases[] = {
      {"unicode:utf8:/tmp/视频.avi", "/tmp/视频.avi"},
      {"unicode:utf8:", "unicode:utf8:"},  // nothing after the prefix: not a wide name
      {"/tmp/a.avi", "/tmp/a.avi"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromLibraryName(c.libraryName), c.fileName);

  // Each library name must stay within 2047 bytes, however long the file name is.
  std::string longName = "/" + std::string(3000, 'x') + "视";
  EXPECT_LE(ToLibraryName(longName).size(), 2047u);
  std::string cut = ToLibraryName("/" + std::string(2030, 'a') + "视频视频视频");
  EXPECT_LE(cut.size(), 2047u);
  // "unicode:utf8:" is 13 bytes, "/" is 1 and the run of a's is 2030; what is left must be whole
  // 3-byte characters, so a cut that split 视 would leave a remainder of 1 or 2.
  EXPECT_EQ((cut.size() - 13 - 1 - 2030) % 3, 0u) << "cut inside a character";
}

TEST_F(UrlOpenerTest, ChineseFileNameIsWrittenAndReadThroughTheWideProtocol) {
  test::TempDir dir;
  const std::string path = dir.File("中文 测试.wav");
  const std::string libraryName = std::string(WideNamePrefix) + path;
  ASSERT_EQ(WriteWav(libraryName), 0);
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(path)));
  // Sixteen thousand bytes of samples plus the WAV header make the file larger than 16000. The
  // check uses u8path so the UTF-8 name is read as such.
  EXPECT_GT(std::filesystem::file_size(path), 16000u);

  AVFormatContext* raw = nullptr;
  ASSERT_EQ(OpenInput(&raw, libraryName, nullptr, nullptr), 0);
  TInputContextPtr in(raw);
  ASSERT_GE(ff::avformat_find_stream_info(in.get(), nullptr), 0);
  EXPECT_STREQ(in->iformat->name, "wav");
  EXPECT_EQ(in->streams[0]->codecpar->sample_rate, 8000);
  // A one-second file read back through the wide protocol must yield exactly the 16000 bytes
  // written.
  EXPECT_EQ(ReadAllPacketBytes(in.get()), 16000);
}

TEST_F(UrlOpenerTest, OtherNamesGoToTheLibraryUnchanged) {
  test::TempDir dir;
  ASSERT_EQ(WriteWav(dir.File("plain.wav")), 0);
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(OpenInput(&raw, dir.File("plain.wav"), nullptr, nullptr), 0);
  TInputContextPtr in(raw);
  // A plain name must open through the library's own I/O, not a custom stream, and still carry the
  // library interrupt callback.
  EXPECT_FALSE(in->flags & AVFMT_FLAG_CUSTOM_IO);
  EXPECT_EQ(in->interrupt_callback.callback, &LibraryInterruptCallback);
  EXPECT_EQ(ReadAllPacketBytes(in.get()), 16000);
}

TEST_F(UrlOpenerTest, WideProtocolOpenSemantics) {
  test::TempDir dir;
  std::unique_ptr<TCustomIoStream> stream;
  AVFormatContext* raw = nullptr;
  EXPECT_EQ(OpenInput(&raw, std::string(WideNamePrefix) + dir.File("缺少.avi"), nullptr, nullptr),
            AVERROR(ENOENT));
  // A failed open leaves the out pointer null, so the caller has nothing to free.
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(OpenWideNameFile(std::string(WideNamePrefix) + dir.File("缺少.avi"), AVIO_FLAG_READ,
                             stream),
            -2);

  // Opening for writing truncates an existing file.
  const std::string existing = dir.File("已有.bin");
  test::WriteFileBytes(existing, "abcdefgh");
  ASSERT_EQ(OpenWideNameFile(std::string(WideNamePrefix) + existing, AVIO_FLAG_WRITE, stream), 0);
  const uint8_t two[] = {'x', 'y'};
  EXPECT_EQ(stream->Write(two, 2), 2);
  EXPECT_EQ(stream->Size(), 2);
  // Resetting the stream closes the file, so the two bytes are on disk before it is read back.
  stream.reset();
  EXPECT_EQ(test::ReadFileBytes(existing), "xy");

  ASSERT_EQ(OpenWideNameFile(std::string(WideNamePrefix) + existing, AVIO_FLAG_READ, stream), 0);
  // Seek returns the new offset: the end is 2, one byte back is 1, so the next read gets 'y' and
  // the read after it gets 0 at end of file. An unknown whence such as 7 gives -1.
  EXPECT_EQ(stream->Seek(0, SEEK_END), 2);
  EXPECT_EQ(stream->Seek(-1, SEEK_CUR), 1);
  uint8_t byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  EXPECT_EQ(stream->Seek(0, 7), -1);
}

TEST_F(UrlOpenerTest, RegisteringTheProtocolTwiceKeepsOne) {
  RegisterWideNameProtocol();
  RegisterWideNameProtocol();
  // Registration can be repeated, for example by each fixture's SetUp, without adding a second
  // "unicode:" source.
  EXPECT_EQ(StreamSourceCount("unicode:"), 1);
}

// The interrupt test's callback: it tells the library to abandon the call once the atomic flag it
// is given is set.
bool AbandonWhenSet(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }

TEST_F(UrlOpenerTest, BlockingReadOnASilentServerIsAbandonedWhenItsThreadAsks) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding port 0 lets the system choose a free port, which getsockname then reports for the URL.
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  std::atomic<bool> abandon{false};
  int result = 0;
  std::thread reader([&] {
    // The scope installs the flag and callback for this reader thread only, for as long as the
    // open runs.
    TInterruptScope scope(&abandon, &AbandonWhenSet);
    AVDictionary* options = nullptr;
    // A safety net only: without the interrupt the read would end in a
    // time-out error instead of AVERROR_EXIT.
    ff::av_dict_set(&options, "rw_timeout", "10000000", 0);
    AVFormatContext* ctx = nullptr;
    result = OpenInput(&ctx, url, nullptr, &options);
    ff::av_dict_free(&options);
    CloseInput(&ctx);
  });
  // accept returns once the reader has connected. The server then sends nothing, so the reader
  // waits for data until the flag is set.
  int client = accept(server, nullptr, nullptr);  // the reader is now blocked reading
  abandon = true;
  reader.join();
  EXPECT_EQ(result, AVERROR_EXIT);
  close(client);
  close(server);
}

// ---- Input names ----

// Makes `folder` the working directory for the scope, so that names can be
// given relative, as a user types them.
class TWorkingDirectory {
 public:
  // The working directory belongs to the whole process. The previous one is saved before the
  // change and restored by the destructor. Copying is deleted so it is restored only once.
  explicit TWorkingDirectory(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~TWorkingDirectory() { std::filesystem::current_path(previous_); }
  TWorkingDirectory(const TWorkingDirectory&) = delete;
  TWorkingDirectory& operator=(const TWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// The packet bytes of the input opened by that name, or the open's error code.
int64_t BytesBehind(const std::string& name) {
  // Returns either a negative open error or a non-negative byte count, so one value can be
  // compared with both AVERROR(ENOENT) and a size.
  AVFormatContext* raw = nullptr;
  const int rc = OpenInput(&raw, name, nullptr, nullptr);
  if (rc < 0) return rc;
  TInputContextPtr in(raw);
  return ReadAllPacketBytes(in.get());
}

TEST(InputNames, OnlyFullUrlsOfNetworkSchemesGoToTheNetwork) {
  struct Case {
    std::string name;
    TInputRoute route;
    std::string libraryName;
  } cases[] = {
      {"http://127.0.0.1:8080/a.mp4", TInputRoute::NetworkUrl, "http://127.0.0.1:8080/a.mp4"},
      {"https://example.invalid/x.mkv", TInputRoute::NetworkUrl, "https://example.invalid/x.mkv"},
      {"rtmp://host/app/stream", TInputRoute::NetworkUrl, "rtmp://host/app/stream"},
      {"rtsp://host:554/cam", TInputRoute::NetworkUrl, "rtsp://host:554/cam"},
      {"udp://@239.0.0.1:1234", TInputRoute::NetworkUrl, "udp://@239.0.0.1:1234"},
      {"tcp://127.0.0.1:1", TInputRoute::NetworkUrl, "tcp://127.0.0.1:1"},
      {"http:x.mp4", TInputRoute::LocalFile, "unicode:utf8:http:x.mp4"},
      {"http:///x.mp4", TInputRoute::LocalFile, "unicode:utf8:http:///x.mp4"},
      {"HTTP://host/x.mp4", TInputRoute::LocalFile, "unicode:utf8:HTTP://host/x.mp4"},
      {"ftp://host/x.mp4", TInputRoute::LocalFile, "unicode:utf8:ftp://host/x.mp4"},
      {"file:///tmp/x.mp4", TInputRoute::LocalFile, "unicode:utf8:file:///tmp/x.mp4"},
      {"concat:a.mp4|b.mp4", TInputRoute::LocalFile, "unicode:utf8:concat:a.mp4|b.mp4"},
      {"subfile,,start,0,end,0,,:a.mp4", TInputRoute::LocalFile,
       "unicode:utf8:subfile,,start,0,end,0,,:a.mp4"},
      {"pipe:0", TInputRoute::LocalFile, "unicode:utf8:pipe:0"},
      {"data:,abc", TInputRoute::LocalFile, "unicode:utf8:data:,abc"},
      {"crypto:a.mp4", TInputRoute::LocalFile, "unicode:utf8:crypto:a.mp4"},
      {"/tmp/plain name.mp4", TInputRoute::LocalFile, "/tmp/plain name.mp4"},
      {"unicode:utf8:/tmp/视频.avi", TInputRoute::EngineSource, "unicode:utf8:/tmp/视频.avi"},
  };
  // ResolveInputName needs the "unicode:" source registered, which is what lets an already wide
  // name keep its EngineSource route.
  ASSERT_TRUE(FFLoader().LoadLibraries(DecoderLibraries));  // registers "unicode:"
  for (const Case& c : cases) {
    const TInputTarget target = ResolveInputName(c.name);
    EXPECT_EQ(target.Route, c.route) << c.name;
    EXPECT_EQ(target.LibraryName, c.libraryName) << c.name;
    const bool network = c.route == TInputRoute::NetworkUrl;
    EXPECT_EQ(IsNetworkUrl(c.name), network) << c.name;
    // Local inputs may open nothing but local files, even nested ones.
    EXPECT_EQ(target.ProtocolWhitelist == "file", !network) << c.name;
    if (network) {
      EXPECT_NE(target.ProtocolWhitelist.find("tcp"), std::string::npos);
      for (const char* local : {"file", "pipe", "concat", "subfile", "data"})
        EXPECT_EQ(("," + target.ProtocolWhitelist + ",").find(std::string(",") + local + ","),
                  std::string::npos)
            << local;
    }
  }
}

TEST_F(UrlOpenerTest, AnExistingFileIsReadWhateverItsNameLooksLike) {
  test::TempDir dir;
  TWorkingDirectory inside(dir.Path());
  // "a.wav" lasts a second: a name that the library took for a protocol
  // reading it (concat, subfile, cache, file, ...) would show its 16000 bytes.
  ASSERT_EQ(WriteWav(dir.File("a.wav"), 10), 0);
  // Each file named like a protocol holds 3 tenths, 4800 bytes, against a.wav's 16000, so its size
  // shows which file the open actually read.
  const int64_t ownBytes = 3 * 1600;
  const std::string names[] = {
      "concat:a.wav",  "subfile,,start,0,end,0,,:a.wav", "cache:a.wav", "async:a.wav",
      "file:a.wav",    "pipe:0.wav",  "http:a.wav",  "data:a.wav",  "crypto:a.wav",
      "unicode:a.wav", "x:y:z.wav",   "http://127.0.0.1:9/a.wav",  "中文:a.wav",
  };
  for (const std::string& name : names) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path().empty()
                                            ? dir.Path()
                                            : dir.File(std::filesystem::path(name).parent_path()));
    ASSERT_EQ(WriteWav(dir.File(name), 3), 0) << name;
    EXPECT_EQ(BytesBehind(name), ownBytes) << name;
  }

  // Without such a file the name is still a file name, never a protocol.
  const std::string missing[] = {"concat:a.wav|a.wav", "subfile,,start,0,end,0,,:b.wav",
                                 "file:b.wav", "cache:b.wav", "data:,RIFF"};
  // Even without the file these names end in ENOENT, so none of them was handed to a protocol.
  for (const std::string& name : missing) EXPECT_EQ(BytesBehind(name), AVERROR(ENOENT)) << name;
}

// Serves one file over HTTP/1.0 on 127.0.0.1 to every connection until destroyed.
class TinyHttpServer {
 public:
  // Port 0 gets a free loopback port, stored for Url. The serving thread starts only after the
  // listener is ready.
  explicit TinyHttpServer(std::string body) : body_(std::move(body)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyHttpServer() {
    // Shutting down the listener makes the blocked accept fail, so Serve returns and the join can
    // finish.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      // One recv is enough here: the request is read only so the client's send completes, and its
      // content is ignored.
      char request[2048];
      (void)recv(client, request, sizeof request, 0);
      const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                                std::to_string(body_.size()) + "\r\n\r\n" + body_;
      for (size_t sent = 0; sent < reply.size();) {
        // send may write part of the reply, so the loop continues from the offset sent.
        // MSG_NOSIGNAL turns a closed client into an error instead of SIGPIPE.
        const ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      close(client);
    }
  }

  std::string body_;
  // Stays -1 until the constructor creates the socket.
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(UrlOpenerTest, ALoopbackHttpUrlWithoutSuchAFileIsRead) {
  test::TempDir dir;
  ASSERT_EQ(WriteWav(dir.File("served.wav"), 4), 0);
  TinyHttpServer server(test::ReadFileBytes(dir.File("served.wav")));
  // The working directory holds served.wav but nothing at the URL's own path, so the name must go
  // to the network: 4 tenths give 6400 bytes.
  TWorkingDirectory inside(dir.Path());
  EXPECT_EQ(BytesBehind(server.Url("/served.wav")), 4 * 1600);
}

}  // namespace
}  // namespace vidora
