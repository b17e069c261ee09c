/*
 * Tests the process-wide audio objects: that CreateAudioGlobals builds the codec, player and voice
 * decoder with or without a sound device, that FreeAudioGlobals nulls them and closes any device,
 * and that the built library loads under dlopen without sound. Each test ends by calling
 * CreateAudioGlobals again with the Auto backend, so later tests find the globals present.
 */
#include "audio/AudioGlobals.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "audio/ACodec.h"
#include "audio/APlay.h"
#include "audio/HiVoiceDecode.h"
#include "library/ProcessGlobals.h"
#include "wave/wave.h"

namespace {

TEST(AudioGlobals, MadeAndFreedInOrderWithOrWithoutADevice) {
  FreeAudioGlobals();  // the ones made when the test program started
  EXPECT_EQ(g_pAPlay, nullptr);
  EXPECT_EQ(g_pACodec, nullptr);
  EXPECT_EQ(g_pHiVoiceDecode, nullptr);

  // With None the player gets no device; with Manual it opens one, which freeing the globals must
  // close.
  for (wave::Backend backend : {wave::Backend::None, wave::Backend::Manual}) {
    wave::SetBackend(backend);
    CreateAudioGlobals();
    ASSERT_NE(g_pACodec, nullptr);
    ASSERT_NE(g_pAPlay, nullptr);
    ASSERT_NE(g_pHiVoiceDecode, nullptr);
    // A fresh player starts with all 8 buffers free and writing at buffer 0.
    EXPECT_EQ(g_pACodec->m_sOutput[0], 0);
    EXPECT_EQ(g_pAPlay->m_nFreeCount.load(), 8);
    EXPECT_EQ(g_pAPlay->m_nWriteIndex, 0);
    wave::HWAVEOUT device = g_pAPlay->m_hWaveOut.load();
    EXPECT_EQ(device != nullptr, backend == wave::Backend::Manual);
    if (device) {
      EXPECT_EQ(wave::DeviceBackend(device), wave::Backend::Manual);
    }
    FreeAudioGlobals();
    EXPECT_EQ(g_pAPlay, nullptr);
    EXPECT_EQ(g_pACodec, nullptr);
    EXPECT_EQ(g_pHiVoiceDecode, nullptr);
    if (device) {
      EXPECT_EQ(wave::DeviceBackend(device), wave::Backend::None) << "the device was closed";
    }
  }
  wave::SetBackend(wave::Backend::Auto);
  CreateAudioGlobals();
}

// Load-time code runs under the dynamic loader's lock, where opening an SDL
// device can deadlock: the player made then opens it with its first block.
TEST(AudioGlobals, AnSdlPlayerOpensWithItsFirstBlock) {
  FreeAudioGlobals();
  // The dummy driver lets an SDL device open on a machine without sound hardware.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  wave::SetBackend(wave::Backend::Sdl);
  CreateAudioGlobals();
  ASSERT_NE(g_pAPlay, nullptr);
  // Made under the SDL backend, the player holds no device until the first block arrives.
  EXPECT_EQ(g_pAPlay->m_hWaveOut.load(), nullptr);
  const short silence[160] = {};
  // That first block opens the device and is its only write, which the stats below confirm.
  EXPECT_EQ(g_pAPlay->QueueBlock(silence, sizeof silence), 1);
  wave::HWAVEOUT device = g_pAPlay->m_hWaveOut.load();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(wave::DeviceBackend(device), wave::Backend::Sdl);
  wave::DeviceStats stats;
  ASSERT_TRUE(wave::GetStats(device, &stats));
  EXPECT_EQ(stats.written, 1u);
  FreeAudioGlobals();
  EXPECT_EQ(wave::DeviceBackend(device), wave::Backend::None) << "the device was closed";
  wave::SetBackend(wave::Backend::Auto);
  unsetenv("SDL_AUDIODRIVER");
  CreateAudioGlobals();
}

// No sound device is needed to load the library, and the voice kit is
// reachable through it under its own names.
TEST(AudioGlobals, LibraryLoadsWithoutSoundAndExportsTheVoiceKit) {
  const char* saved = std::getenv("QZ_AUDIO");
  std::string keep = saved ? saved : "";
  // Setting QZ_AUDIO to none shows that loading does not depend on a sound device; its earlier
  // value is restored at the end.
  setenv("QZ_AUDIO", "none", 1);
  // RTLD_NOW resolves every symbol at load, so an unresolved one fails the dlopen here rather than
  // at a later call.
  void* lib = dlopen(QZ_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : {"HI_VOICE_DecReset", "HI_VOICE_DecodeFrame", "HI_VOICE_EncReset", "HI_VOICE_EncodeFrame",
                           "HI_VOICE_GetVersion", "HI_VOICE_TransCodeFrame", "HI_VOICE_TransCodeReset"}) {
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  auto version = reinterpret_cast<int (*)(char*, unsigned int)>(dlsym(lib, "HI_VOICE_GetVersion"));
  char text[64] = {};
  ASSERT_NE(version, nullptr);
  // The version call must return 0, and the text it writes is compared character for character.
  EXPECT_EQ(version(text, sizeof text), 0);
  EXPECT_STREQ(text, "HI_VOICE_VERSION=Hi3511_VOICELIB_V1.0.0.0");
  EXPECT_EQ(dlclose(lib), 0);
  if (saved) setenv("QZ_AUDIO", keep.c_str(), 1); else unsetenv("QZ_AUDIO");
}

}  // namespace
