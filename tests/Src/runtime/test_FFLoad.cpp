// The run-time loader, in a process that does not link FFmpeg itself.
#include "FFLoad.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CodecLock.h"
#include "FFApi.h"
#include "FFLog.h"
#include "FFOwners.h"
#include "TempDir.h"
#include "UrlOpener.h"

namespace vidora {
namespace {

// Folder named by the VIDORA_FAKELIB_DIR macro. The tests load library variants from its
// subfolders missing, oldversion and nooptional, and create a links subfolder in it.
const std::string FakeLibDir = VIDORA_FAKELIB_DIR;

// Path of the system copy of a library, found the way the loader finds it.
std::string SystemLibraryPath(const std::string& fileName) {
  // NODELETE, like the loader: unmapping the libraries again would orphan
  // what their constructors allocated.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_NODELETE);
  // RTLD_DI_LINKMAP yields the link_map whose l_name is the file the dynamic linker resolved. If
  // dlopen fails, path stays empty, canonical throws, and the test stops there.
  link_map* map = nullptr;
  std::string path;
  if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0) path = map->l_name;
  if (handle) dlclose(handle);
  // Follows every link to an absolute file path, so each symlink made from this points straight at
  // the real file.
  return std::filesystem::canonical(path).string();
}

class FFLoaderTest : public ::testing::Test {
 protected:
  // FFLoader() is one process-wide object, so each test's loads, library path and version changes
  // are undone here before the next test runs.
  void TearDown() override {
    FFLoader().UnloadLibraries(AllLibraries);
    FFLoader().SetLibraryPath("");
    FFLoader().SetLibraryVersionForTest(libSWScale, LIBSWSCALE_VERSION_MAJOR);
    FFLoader().SetLibraryVersionForTest(libAVFilter, LIBAVFILTER_VERSION_MAJOR);
  }
};

TEST_F(FFLoaderTest, FileNamesFollowTheSharedObjectRule) {
  struct Case {
    TLibrary lib;
    const char* fileName;
  } cases[] = {
      {libAVCodec, "libavcodec.so.59"},   {libAVCore, "libswresample.so.4"},
      {libAVDevice, "libavdevice.so.59"}, {libAVFilter, "libavfilter.so.8"},
      {libAVFormat, "libavformat.so.59"}, {libAVUtil, "libavutil.so.57"},
      {libSWScale, "libswscale.so.6"},    {libMSVCRT, "libc.so.6"},
  };
  // A name is "lib" plus the library's name plus ".so." plus its major version. libAVCore maps to
  // libswresample and libMSVCRT to the C library.
  for (const Case& c : cases) EXPECT_EQ(LibraryFileName(FFLoader().Item(c.lib)), c.fileName);
  TLibraryItem unversioned = FFLoader().Item(libAVUtil);
  // A version of -1 drops the ".so.<major>" suffix and leaves only ".so".
  unversioned.version = -1;
  EXPECT_EQ(LibraryFileName(unversioned), "libavutil.so");
}

TEST_F(FFLoaderTest, EverySetLoadsFromTheSystemPathAndUnloads) {
  for (TLibrarySet set : {DecoderLibraries, EncoderLibraries, AllLibraries}) {
    ASSERT_TRUE(FFLoader().LoadLibraries(set)) << FFLoader().LastErrorText();
    EXPECT_TRUE(FFLoader().AllLoaded(set));
    FFLoader().UnloadLibraries(set);
    // libAVUtil belongs to every set, so its state shows whether the whole set was unloaded.
    EXPECT_FALSE(FFLoader().Loaded(libAVUtil));
  }
  // Unloading resets the ff:: entry points to null, which is checked here after the last set is
  // unloaded.
  EXPECT_EQ(ff::avutil_version, nullptr);
  EXPECT_EQ(ff::avcodec_open2, nullptr);
}

TEST_F(FFLoaderTest, DecoderSetLeavesAvfilterAndAvdeviceAlone) {
  ASSERT_TRUE(FFLoader().LoadLibraries(DecoderLibraries));
  EXPECT_FALSE(FFLoader().Loaded(libAVFilter));
  EXPECT_FALSE(FFLoader().Loaded(libAVDevice));
  EXPECT_NE(ff::avformat_open_input, nullptr);
  // The decoder set binds avformat but leaves avfilter's entry points null.
  EXPECT_EQ(ff::avfilter_graph_alloc, nullptr);
}

TEST_F(FFLoaderTest, TheFilterLibraryWaitsForItsFirstGraph) {
  // The encoder set does not load avfilter up front; NewFilterGraph loads it on demand.
  ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
  EXPECT_FALSE(FFLoader().Loaded(libAVFilter));
  EXPECT_EQ(ff::avfilter_graph_alloc, nullptr);

  // Conversion threads building their first graphs at once load it once.
  std::atomic<int> loaded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      std::string error;
      if (NewFilterGraph(error)) ++loaded;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(loaded, 4);
  EXPECT_TRUE(FFLoader().Loaded(libAVFilter));
  std::string error;
  // Once avfilter is loaded, another on-demand load just returns true.
  EXPECT_TRUE(LoadLibraryOnDemand(libAVFilter, error)) << error;
  EXPECT_TRUE(FFLoader().AllLoaded(EncoderLibraries));
}

TEST_F(FFLoaderTest, AFailedOnDemandLoadLeavesTheSetBound) {
  ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
  // With the session error cleared, the check at the end shows that a failed on-demand load leaves
  // LastErrorText untouched.
  FFLoader().ClearLastError();
  // Major version 99 makes the wanted file libavfilter.so.99, which no folder has.
  FFLoader().SetLibraryVersionForTest(libAVFilter, 99);
  std::string error;
  EXPECT_FALSE(LoadLibraryOnDemand(libAVFilter, error));
  EXPECT_EQ(error.rfind("Load library libavfilter.so.99 error: ", 0), 0u) << error;
  // NewFilterGraph reports the same load error through its own error string.
  EXPECT_FALSE(NewFilterGraph(error));
  EXPECT_EQ(error.rfind("Load library libavfilter.so.99 error: ", 0), 0u) << error;
  // Conversions that filter nothing go on; the session's message stays.
  EXPECT_TRUE(FFLoader().AllLoaded(EncoderLibraries));
  EXPECT_NE(ff::avcodec_open2, nullptr);
  EXPECT_EQ(FFLoader().LastErrorText(), "");
}

TEST_F(FFLoaderTest, LoadsFromALibFolderOfLinksToTheSystemCopies) {
  // The folder outlives the process: the leak checker at exit reads the
  // loaded libraries' data through their files.
  const std::string lib = FakeLibDir + "/links";
  std::filesystem::remove_all(lib);
  std::filesystem::create_directories(lib);
  // libAVDevice is left out of this list, since the encoder set does not need it.
  for (TLibrary id : {libAVUtil, libAVCore, libSWScale, libAVCodec, libAVFormat, libAVFilter}) {
    std::string name = LibraryFileName(FFLoader().Item(id));
    std::filesystem::create_symlink(SystemLibraryPath(name), lib + "/" + name);
  }
  // A stray file named like the C library must be ignored: it is a system library.
  test::WriteFileBytes(lib + "/libc.so.6", "not a library");

  TFFBaseComponent encoder(EncoderLibraries);
  ASSERT_TRUE(encoder.LoadAVLib(lib)) << encoder.LastErrMsg();  // no trailing '/'
  EXPECT_TRUE(encoder.AVLibLoaded());
  // The path is stored exactly as given, with no '/' added.
  EXPECT_EQ(FFLoader().LibraryPath(), lib);
}

TEST_F(FFLoaderTest, LoadLibraryInFolderPrefersTheFolderCopy) {
  std::string error;
  void* handle = LoadLibraryInFolder(FakeLibDir + "/nooptional", "libswscale.so.6", error);
  ASSERT_NE(handle, nullptr) << error;
  Dl_info info{};
  // dladdr on one of the library's symbols names the file it came from, which shows the folder
  // copy was used rather than the system copy.
  ASSERT_NE(dladdr(dlsym(handle, "swscale_version"), &info), 0);
  EXPECT_EQ(std::string(info.dli_fname), FakeLibDir + "/nooptional/libswscale.so.6");
  dlclose(handle);

  // An empty folder means the plain file name is looked up by the dynamic linker. The error names
  // the file that was not found.
  EXPECT_EQ(LoadLibraryInFolder("", "libdoes-not-exist.so.1", error), nullptr);
  EXPECT_NE(error.find("libdoes-not-exist.so.1"), std::string::npos) << error;
}

TEST_F(FFLoaderTest, MissingLibraryFailsAndUnloadsTheWholeSet) {
  // Libraries another component loaded before are unloaded too.
  ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries & ~LibraryBit(libSWScale)));
  test::TempDir lib;
  // The temporary folder is empty and version 99 has no system copy, so loading swscale fails.
  FFLoader().SetLibraryVersionForTest(libSWScale, 99);
  TFFBaseComponent decoder(DecoderLibraries);
  EXPECT_FALSE(decoder.LoadAVLib(lib.Path()));
  // The message is this prefix followed by the dynamic linker's own text, which is why the size
  // check below requires more.
  const std::string expected = "Load library " + lib.Path() + "/libswscale.so.99 error: ";
  EXPECT_EQ(decoder.LastErrMsg().substr(0, expected.size()), expected) << decoder.LastErrMsg();
  EXPECT_GT(decoder.LastErrMsg().size(), expected.size());
  // Libraries loaded earlier by the other load are unloaded as well, together with libMSVCRT.
  for (TLibrary id : {libAVCodec, libAVCore, libAVFormat, libAVUtil, libSWScale, libMSVCRT})
    EXPECT_FALSE(FFLoader().Loaded(id)) << int(id);
  EXPECT_EQ(ff::av_malloc, nullptr);
}

TEST_F(FFLoaderTest, BindingFailuresGiveTheirMessagesAndLeaveTheSetUnloaded) {
  struct Case {
    const char* variant;
    std::string expectedPrefix;
  } cases[] = {
      {"missing", "Load function sws_scale@libswscale.so.6 error: "},
      {"oldversion", "Load library libswscale.so.6 error: major version 5 found, 6 required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    TFFBaseComponent decoder(DecoderLibraries);
    EXPECT_FALSE(decoder.LoadAVLib(FakeLibDir + "/" + c.variant + "/"));
    EXPECT_EQ(decoder.LastErrMsg().substr(0, c.expectedPrefix.size()), c.expectedPrefix)
        << decoder.LastErrMsg();
    EXPECT_FALSE(FFLoader().Loaded(libSWScale));
    // A failure in one library unbinds the whole set, so avutil and swscale's entry points are
    // gone too.
    EXPECT_FALSE(FFLoader().Loaded(libAVUtil));
    EXPECT_EQ(ff::sws_getContext, nullptr);
  }
}

TEST_F(FFLoaderTest, MissingOptionalEntryPointStillLoads) {
  // avutil is bound from the system path first; only swscale is then loaded from the nooptional
  // folder.
  ASSERT_TRUE(FFLoader().LoadLibraries(LibraryBit(libAVUtil)));
  FFLoader().SetLibraryPath(FakeLibDir + "/nooptional");
  ASSERT_TRUE(FFLoader().LoadLibraries(LibraryBit(libSWScale))) << FFLoader().LastErrorText();
  EXPECT_NE(ff::sws_scale, nullptr);
  // sws_scale_frame is optional: the load succeeds and its pointer stays null.
  EXPECT_EQ(ff::sws_scale_frame, nullptr);
}

TEST_F(FFLoaderTest, HooksRunOnEveryLoadButEachLibraryBindsOnce) {
  std::vector<std::string> lines;
  TFFLogger logger;
  logger.TriggerEventInMainThread = false;
  logger.OnLog = [&](const void*, uint32_t, TLogLevel, const std::string& text) {
    lines.push_back(text);
  };
  logger.SetLogLevel(llDebug);
  ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
  // The same avcodec_version pointer after loading an overlapping set shows avcodec was not bound
  // a second time.
  auto versionFunction = ff::avcodec_version;
  ASSERT_TRUE(FFLoader().LoadLibraries(PlayerLibraries));
  EXPECT_EQ(ff::avcodec_version, versionFunction);

  int created = 0, destroyed = 0;
  for (const std::string& line : lines) {
    // Each load's hooks run again. Two creations and one destruction show that the second load
    // replaced the first load's codec mutex.
    created += line.rfind("create codec mutex [", 0) == 0;
    destroyed += line.rfind("destory codec mutex [", 0) == 0;
  }
  EXPECT_EQ(created, 2);
  EXPECT_EQ(destroyed, 1);
  // The codec lock registered itself with the loader and works once bound.
  EXPECT_TRUE(TCodecLockGuard().Ok());
  // The stream source is registered once, although the hooks ran twice.
  EXPECT_EQ(StreamSourceCount("unicode:"), 1);
  // The logger's llDebug level is carried over to the library's level.
  EXPECT_EQ(ff::av_log_get_level(), AV_LOG_DEBUG);
}

TEST_F(FFLoaderTest, FinalizeUnloadsEverythingAndClearsTheState) {
  TFFBaseComponent encoder(EncoderLibraries);
  ASSERT_TRUE(encoder.LoadAVLib(""));
  FFLoader().UnloadLibraries(EncoderLibraries);
  FFLoader().SetLibraryVersionForTest(libSWScale, 99);
  // Version 99 makes this load fail, so the loader holds an error text before FinalizeLoader runs.
  EXPECT_FALSE(encoder.LoadAVLib(""));
  FFLoader().SetLibraryVersionForTest(libSWScale, LIBSWSCALE_VERSION_MAJOR);
  ASSERT_TRUE(encoder.LoadAVLib(""));
  // FinalizeLoader unloads every library and clears both the last error and the library path.
  FinalizeLoader();
  EXPECT_FALSE(encoder.AVLibLoaded());
  EXPECT_EQ(FFLoader().LastErrorText(), "");
  EXPECT_EQ(FFLoader().LibraryPath(), "");
}

}  // namespace
}  // namespace vidora
