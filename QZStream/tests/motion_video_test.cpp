// The motion video window: which client's pictures it takes, the display it
// makes for them (and makes anew when their size changes), a display that
// cannot be made, and destruction while decode threads draw into it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DVRMontionVideo.h"
#include "Mp4StreamClient.h"
#include "display/MotionVideo.h"
#include "QZStream.h"
#include "core/debug.h"
#include "gfx/faults.h"
#include "live_client_fixture.h"
#include "video_render_fixture.h"
#include "watched_client.h"

namespace {

using namespace livetest;

TEST(MotionVideo, IsSameCameraTable) {
  struct Case {
    const char* name;
    const char* setServer;  // null: SetCamera is not called
    int setCamera;
    const char* server;
    int camera;
    int want;
  } cases[] = {
      {"NoCameraSet", nullptr, 0, "10.0.0.5", 0, 0},
      {"NoCameraSetEmptyServer", nullptr, 0, "", 0, 0},
      {"ExactMatch", "10.0.0.5", 3, "10.0.0.5", 3, 1},
      {"AnotherServer", "10.0.0.5", 3, "10.0.0.6", 3, 0},
      {"AnotherCamera", "10.0.0.5", 3, "10.0.0.5", 4, 0},
      {"NameDiffersInCase", "dvr.example", 3, "DVR.example", 3, 0},
      {"NameIsAPrefix", "10.0.0.5", 3, "10.0.0.50", 3, 0},
      {"NullServer", "10.0.0.5", 3, nullptr, 3, 0},
  };
  for (const Case& c : cases) {
    CDVRMontionVideo motion(nullptr, 0);
    if (c.setServer) motion.SetCamera(c.setServer, c.setCamera);
    EXPECT_EQ(c.want, motion.IsSameCamera(c.server, c.camera)) << c.name;
  }
}

TEST(MotionVideo, SetCameraKeepsAtMost47Characters) {
  CDVRMontionVideo motion(nullptr, 0);
  const std::string longName(60, 'a');
  EXPECT_EQ(47, motion.SetCamera(longName.c_str(), 1));
  EXPECT_EQ(std::string(47, 'a'), motion.m_szServerName);
  EXPECT_EQ(0, motion.IsSameCamera(longName.c_str(), 1));
  EXPECT_EQ(1, motion.IsSameCamera(std::string(47, 'a').c_str(), 1));
  EXPECT_EQ(8, motion.SetCamera("10.0.0.5", 2));
  EXPECT_EQ(0, motion.SetCamera(nullptr, 2));
  EXPECT_STREQ("", motion.m_szServerName);
  EXPECT_EQ(0, motion.IsSameCamera("10.0.0.5", 2));
}

// The server name the host gives the clients of the camera shown.
constexpr const char* kServer = "lobby dvr";

// A memory window with a motion video object on it, registered with the
// library for the test's lifetime.
struct MotionScreen {
  gfx::Window window{704, 576, nullptr, gfx::Backend::Memory};
  CDVRMontionVideo motion{&window, 0};
  MotionScreen() {
    motion.SetCamera(kServer, 7);
    InitDllDVRMontionVideo(&motion);
  }
  ~MotionScreen() { InitDllDVRMontionVideo(nullptr); }
  std::vector<unsigned char> Shown(int width, int height) {
    core::CsLock lock(motion.m_csRender);
    if (motion.m_pVideoRender == nullptr) return {};
    return vrtest::ReadSurface(motion.m_pVideoRender->m_pSurface[0], width, height);
  }
};

TEST(MotionVideo, FirstMatchingPictureMakesOneChannelOfItsSize) {
  MotionScreen s;
  std::vector<unsigned char> a = vrtest::FlatPicture(704, 576, {60, 100, 150});
  std::vector<unsigned char> b = vrtest::FlatPicture(704, 576, {180, 90, 110});
  ShowOnMotionVideo(kServer, 8, 704, 576, a.data());
  EXPECT_EQ(nullptr, s.motion.m_pVideoRender) << "another camera";
  ShowOnMotionVideo(kServer, 7, 704, 576, a.data());
  ASSERT_NE(nullptr, s.motion.m_pVideoRender);
  CVideoRender* first = s.motion.m_pVideoRender;
  EXPECT_EQ(1, s.motion.m_bCreated);
  EXPECT_EQ(1, s.motion.m_bShow.load());
  EXPECT_EQ(1, first->m_nChannelCount.load());
  EXPECT_EQ(704, first->GetChannelWidth(0));
  EXPECT_EQ(576, first->GetChannelHeight(0));
  EXPECT_TRUE(first->m_bShowLineRect.load());
  EXPECT_EQ(a, s.Shown(704, 576));
  EXPECT_TRUE(vrtest::Within(s.window.Pixel(352, 288), vrtest::ReferenceRgb({60, 100, 150})));
  ShowOnMotionVideo(kServer, 7, 704, 576, b.data());
  EXPECT_EQ(first, s.motion.m_pVideoRender) << "the same size keeps the display";
  EXPECT_EQ(b, s.Shown(704, 576));
}

// A switch to the sub stream: the display follows with a 352 x 288 channel,
// and the smaller picture (exactly its own size, so ASan sees any read past
// it) is drawn whole.
TEST(MotionVideo, SizeChangeMakesTheDisplayAnew) {
  MotionScreen s;
  std::vector<unsigned char> big = vrtest::FlatPicture(704, 576, {60, 100, 150});
  std::vector<unsigned char> small = vrtest::FlatPicture(352, 288, {200, 120, 80});
  ShowOnMotionVideo(kServer, 7, 704, 576, big.data());
  ShowOnMotionVideo(kServer, 7, 352, 288, small.data());
  ASSERT_NE(nullptr, s.motion.m_pVideoRender);
  EXPECT_EQ(352, s.motion.m_pVideoRender->GetChannelWidth(0));
  EXPECT_EQ(288, s.motion.m_pVideoRender->GetChannelHeight(0));
  EXPECT_EQ(small, s.Shown(352, 288));
  ShowOnMotionVideo(kServer, 7, 704, 576, big.data());
  EXPECT_EQ(big, s.Shown(704, 576));
}

TEST(MotionVideo, NothingIsDrawnBeforeCreationOrForANullPicture) {
  MotionScreen s;
  std::vector<unsigned char> a = vrtest::FlatPicture(704, 576, {200, 100, 150});
  s.motion.ShowFrame(a.data());
  s.motion.ShowFrame(nullptr);
  s.motion.SetLineRect(0, 0x00100010);
  EXPECT_EQ(nullptr, s.motion.m_pVideoRender);
  EXPECT_EQ(0u, s.window.Pixel(352, 288));
  // A null picture still makes the display (its size is known), draws nothing.
  ShowOnMotionVideo(kServer, 7, 704, 576, nullptr);
  ASSERT_NE(nullptr, s.motion.m_pVideoRender);
  EXPECT_EQ(0u, s.window.Pixel(352, 288));
  // No size yet (a decoder that is not open): nothing is made.
  s.motion.DestroyVideoRender();
  ShowOnMotionVideo(kServer, 7, 0, 0, a.data());
  EXPECT_EQ(nullptr, s.motion.m_pVideoRender);
  EXPECT_EQ(0, s.motion.m_bCreated);
}

TEST(MotionVideo, FailedCreationIsReportedOncePerRunAndRetried) {
  MotionScreen s;
  std::vector<std::string> lines;
  std::mutex mu;
  core::DebugSink previous = core::SetDebugSink([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(text);
  });
  std::vector<unsigned char> a = vrtest::FlatPicture(352, 288, {90, 100, 150});
  {
    gfx::testing::FailCreate fail(gfx::testing::Create::Surface, 1, 3);
    for (int i = 0; i < 3; ++i) ShowOnMotionVideo(kServer, 7, 352, 288, a.data());
    EXPECT_EQ(0, s.motion.m_bCreated);
    EXPECT_EQ(0, s.motion.m_bShow.load());
  }
  EXPECT_EQ(std::vector<std::string>{"CreateSurfaces failed!"}, lines);
  ShowOnMotionVideo(kServer, 7, 352, 288, a.data());
  EXPECT_EQ(1, s.motion.m_bCreated);
  EXPECT_EQ(a, s.Shown(352, 288));
  // A later failure starts a new run and is reported again.
  {
    gfx::testing::FailCreate fail(gfx::testing::Create::Surface, 1, 1);
    s.motion.DestroyVideoRender();
    ShowOnMotionVideo(kServer, 7, 352, 288, a.data());
  }
  EXPECT_EQ(2u, lines.size());
  core::SetDebugSink(previous);
}

// ---- Through the DVR clients' decode loop -----------------------------------

// A client that, after each of its pictures, reads back what the motion
// window's display holds.
class MotionWatchedClient : public livetest::Watched<CMp4StreamClient> {
 public:
  explicit MotionWatchedClient(CDVRMontionVideo* motion) : motion_(motion) {}
  ~MotionWatchedClient() override { OnStop(); }
  bool watch = true;

 protected:
  std::string See() override {
    if (!watch) return "";
    std::vector<unsigned char> shown;
    core::CsLock lock(motion_->m_csRender);
    if (motion_->m_pVideoRender != nullptr)
      shown = vrtest::ReadSurface(motion_->m_pVideoRender->m_pSurface[0], static_cast<int>(GetVideoWidth()),
                                  static_cast<int>(GetVideoHeigth()));
    return shown.empty() ? std::string("none") : Md5Hex(shown.data(), shown.size());
  }

 private:
  CDVRMontionVideo* motion_;
};

bool StartPreviewClient(CMp4StreamClient& c, uint16_t port, int screen, int camera) {
  if (!c.InitClient(Render(), "127.0.0.1", port, screen, camera, 0, MAIN_STREAM)) return false;
  c.SetServerName(kServer);
  c.SetPreviewVideoFlag(1);
  return c.OnConnect() && c.OnRun() && c.OnPlay();
}

// The matching client's pictures reach the motion window as FFmpeg decodes
// them; a client of another camera on the same server leaves it alone.
TEST(IntegrationMotionVideo, MatchingClientsPicturesAreShown) {
  MotionScreen s;
  dvrsim::StreamServer server(CifServer());
  ASSERT_TRUE(server.Start());
  MotionWatchedClient other(&s.motion);
  ASSERT_TRUE(StartPreviewClient(other, server.Port(), 1, 6));
  ASSERT_TRUE(WaitFor([&] { return other.Md5s().size() >= 5; }, 20000));
  other.OnStop();
  for (const std::string& m : other.Md5s()) EXPECT_EQ("none", m);

  MotionWatchedClient c(&s.motion);
  ASSERT_TRUE(StartPreviewClient(c, server.Port(), 2, 7));
  const size_t n = Fixture().md5s.size();
  ASSERT_TRUE(WaitFor([&] { return c.Md5s().size() >= n - 1; }, 20000)) << c.Md5s().size();
  c.OnStop();
  const std::vector<std::string> got = c.Md5s();
  EXPECT_EQ(got, std::vector<std::string>(Fixture().md5s.begin(), Fixture().md5s.begin() + got.size()));
}

// The host destroys the display over and over while four clients of the
// camera draw into it; each next picture makes it again. A count of
// destructions, each waited for, so that a loaded machine is only slower.
TEST(IntegrationMotionVideoThreads, DestroyWhileFourClientsDraw) {
  MotionScreen s;
  std::vector<std::unique_ptr<dvrsim::StreamServer>> servers;
  std::vector<std::unique_ptr<MotionWatchedClient>> clients;
  dvrsim::ServerConfig cfg = CifServer();
  cfg.delivery.loop = true;
  cfg.delivery.paced = true;
  for (int i = 0; i < 4; ++i) {
    servers.push_back(std::make_unique<dvrsim::StreamServer>(cfg));
    ASSERT_TRUE(servers.back()->Start());
    clients.push_back(std::make_unique<MotionWatchedClient>(&s.motion));
    clients.back()->watch = false;
    ASSERT_TRUE(StartPreviewClient(*clients.back(), servers.back()->Port(), 10 + i, 7));
  }
  for (int destroyed = 0; destroyed < 20; ++destroyed) {
    ASSERT_TRUE(WaitFor([&] { return s.motion.m_bShow.load() == 1; }, 30000)) << "made again " << destroyed << " times";
    s.motion.DestroyVideoRender();
  }
  for (auto& c : clients) c->OnStop();
}

}  // namespace
