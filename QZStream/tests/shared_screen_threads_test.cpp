// Two clients on one screen of one display: one draws its pictures while the
// other prepares the same channel for another picture size from the host's
// thread. The drawing client reads only its own picture (ASan) and the
// channel's size is not raced (TSan).
#include <gtest/gtest.h>

#include "Mp4StreamClient.h"
#include "live_client_fixture.h"
#include "watched_client.h"

namespace {

using namespace livetest;

constexpr int kScreen = 3;

// A dual-stream DVR: main stream 176x144, sub stream 128x96; the records
// carry the sub stream's bits and the stream starts over at its end.
dvrsim::ServerConfig SharedScreenServer() {
  dvrsim::ServerConfig cfg = CifServer(161);
  cfg.reply.width[0] = 176;
  cfg.reply.height[0] = 144;
  cfg.reply.width[1] = 128;
  cfg.reply.height[1] = 96;
  dvrsim::MediaOptions o;
  o.audioLength = 0;
  o.streamId = SUB_STREAM;
  std::vector<BYTE> bytes;
  for (const auto& u : Fixture().units) bytes.insert(bytes.end(), u.begin(), u.end());
  cfg.streams[0] = cfg.streams[1] = dvrsim::SplitH264(bytes, o);
  cfg.delivery.loop = true;
  cfg.delivery.paced = true;
  return cfg;
}

TEST(SharedScreenThreads, ChannelPreparedForAnotherSizeWhileDrawn) {
  vrtest::Screen screen(704, 576, 16);
  ASSERT_EQ(screen.created, gfx::D3D_OK);
  dvrsim::StreamServer server(SharedScreenServer());
  ASSERT_TRUE(server.Start());
  Watched<CMp4StreamClient> a;
  ASSERT_EQ(a.InitClient(screen.render.get(), "127.0.0.1", server.Port(), kScreen, 1, 0, SUB_STREAM), 1);
  a.SetPreviewVideoFlag(1);
  ASSERT_EQ(a.OnConnect(), 1);
  ASSERT_EQ(a.OnRun(), 1);
  ASSERT_EQ(a.OnPlay(), 1);
  ASSERT_TRUE(WaitFor([&] { return a.Pictures() >= 2; }, 20000)) << a.Pictures();
  ASSERT_EQ(a.GetVideoWidth(), 128u);

  CMp4StreamClient b;
  ASSERT_EQ(b.InitClient(screen.render.get(), "127.0.0.1", server.Port(), kScreen, 2, 0, MAIN_STREAM), 1);
  b.SetPreviewVideoFlag(1);
  ASSERT_EQ(b.OnConnect(), 1);
  ASSERT_EQ(b.OnRun(), 1);
  // The host prepares the screen again and again while A draws into it:
  // each round sets the size until A has shown two more pictures, then
  // makes the channel anew.
  for (int round = 0; round < 20; ++round) {
    const size_t seen = a.Pictures();
    ASSERT_TRUE(WaitFor(
        [&] {
          screen.render->SetVideoSize(176, 144, kScreen);
          return a.Pictures() >= seen + 2;
        },
        20000))
        << round;
    ASSERT_EQ(screen.render->RecreateChannel(kScreen), gfx::D3D_OK);
  }
  EXPECT_EQ(screen.render->GetChannelWidth(kScreen), 176);
  b.OnStop();
  a.OnStop();
}

}  // namespace
