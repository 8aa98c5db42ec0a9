/*
 * Loads the decoder library set from the system path, checks that a looked-up entry point is set,
 * then unloads everything and checks it is cleared.
 */
#include "FFLoad.h"

#include <gtest/gtest.h>

#include "FFApi.h"

namespace vidora {
namespace {

TEST(FFLoader, LoadsDecoderSetFromSystemPath) {
  ASSERT_TRUE(FFLoader().LoadLibraries(DecoderLibraries)) << FFLoader().LastErrorText();
  EXPECT_TRUE(FFLoader().AllLoaded(DecoderLibraries));
  EXPECT_NE(ff::avcodec_find_decoder, nullptr);
  FFLoader().UnloadLibraries(AllLibraries);
  EXPECT_EQ(ff::avcodec_find_decoder, nullptr);
}

}  // namespace
}  // namespace vidora
