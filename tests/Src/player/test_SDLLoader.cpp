// The player's SDL loader: binding, the one-loader-per-path rule and its
// messages.
#include <gtest/gtest.h>

#include "SDLLoader.h"

namespace vidora {
namespace {

TEST(SDLLoaderTest, BindsEveryEntryPointAndGivesThePathBack) {
  std::string error;
  {
    TSDLLoader loader;
    ASSERT_TRUE(loader.Load("", error)) << error;
    EXPECT_TRUE(loader.Loaded());
    EXPECT_EQ(loader.Path(), "libSDL2-2.0.so.0");
#define EXPECT_BOUND(name) EXPECT_NE(loader.name, nullptr) << #name;
    SDL_ENTRIES(EXPECT_BOUND)
#undef EXPECT_BOUND
    SDL_version version{};
    loader.SDL_GetVersion(&version);
    EXPECT_EQ(version.major, 2);

    TSDLLoader second;
    EXPECT_FALSE(second.Load("", error));
    EXPECT_EQ(error, "libSDL2-2.0.so.0 alreay loaded in another instance.");
    EXPECT_FALSE(second.Loaded());
    EXPECT_EQ(second.SDL_OpenAudioDevice, nullptr);

    loader.Unload();
    EXPECT_EQ(loader.SDL_OpenAudioDevice, nullptr);
    EXPECT_TRUE(second.Load("", error)) << error;
  }
  TSDLLoader again;  // the destructors gave the path back
  EXPECT_TRUE(again.Load("", error)) << error;
}

TEST(SDLLoaderTest, ReportsMissingFilesAndEntryPoints) {
  std::string error;
  TSDLLoader loader;
  EXPECT_FALSE(loader.Load("/nonexistent", error, "libNoSuchSDL.so.0"));
  EXPECT_EQ(error.rfind("Load library /nonexistent/libNoSuchSDL.so.0 error: ", 0), 0u) << error;
  // Any library without SDL's entry points.
  const std::string folder = std::string(VIDORA_FAKELIB_DIR) + "/oldversion";
  EXPECT_FALSE(loader.Load(folder, error, "libswscale.so.6"));
  EXPECT_EQ(error.rfind("Load function SDL_GetVersion@" + folder + "/libswscale.so.6 error: ", 0),
            0u)
      << error;
  EXPECT_FALSE(loader.Loaded());
  // A failed load keeps no path: the same file fails the same way again.
  EXPECT_FALSE(loader.Load(folder, error, "libswscale.so.6"));
  EXPECT_EQ(error.find("alreay loaded"), std::string::npos);
}

}  // namespace
}  // namespace vidora
