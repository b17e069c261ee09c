// The DVR live client on an MPEG-4 DVR stream (codec type 0) from dvrsim:
// every picture it hands to the display is FFmpeg's decode of the record.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Mp4StreamClient.h"
#include "dvrsim/mpeg4_source.h"
#include "dvrsim/server.h"
#include "mpeg4_fixture.h"
#include "video_render_fixture.h"

namespace {

// A client that keeps a copy of every picture its decode steps hand out.
class PictureClient : public CMp4StreamClient {
 public:
  // Runs the base decode step, then copies the current picture under the lock: width × height × 2
  // bytes, so a 352 × 288 picture gives 202,752 bytes.
  int DecodeStream() override {
    const int r = CMp4StreamClient::DecodeStream();
    if (unsigned char* picture = GetVideoData()) {
      std::lock_guard<std::mutex> lock(mu_);
      pictures_.emplace_back(picture, picture + static_cast<size_t>(GetVideoWidth()) * GetVideoHeigth() * 2);
    }
    // Without this, a step that decodes no new picture would copy the last one again, and the
    // count would no longer match the records.
    m_pVideoData = nullptr;  // set again only by the next video record
    return r;
  }
  // Returns a copy under the lock, so the test thread can read while the decode thread keeps
  // appending.
  std::vector<mp4test::Picture> Pictures() {
    std::lock_guard<std::mutex> lock(mu_);
    return pictures_;
  }
  int CodecType() const { return m_nCodecType; }

 private:
  std::mutex mu_;
  std::vector<mp4test::Picture> pictures_;
};

TEST(IntegrationDvrClientMpeg4, PicturesAreFfmpegsDecodeOfTheStream) {
  if (!mp4test::HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  // Static, so both cases share one display.
  static vrtest::Screen screen(704, 576, 4);
  struct Case {
    const char* fixture;
    int width, height;
  } cases[] = {{"decode_cif_q3.m4v", 352, 288}, {"decode_d1_q4_mv4.m4v", 720, 576}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const mp4test::Mpeg4Stream s = mp4test::LoadMpeg4Stream(mp4test::CodecFixture(c.fixture), c.width, c.height);
    const mp4test::FfmpegReference ref(s);
    // One reference picture per record, or the index-by-index comparison below would be
    // meaningless.
    ASSERT_EQ(ref.faani.size(), s.records.size());
    dvrsim::ServerConfig config;
    std::string error;
    ASSERT_TRUE(dvrsim::LoadMpeg4Dvr(s.path, dvrsim::MediaOptions(), &config, &error)) << error;
    // Random chunks of at most 5,000 bytes make records arrive split across reads.
    config.delivery.mode = dvrsim::Chunking::kRandom;
    config.delivery.maxChunk = 5000;
    dvrsim::StreamServer server(config);
    ASSERT_TRUE(server.Start());

    PictureClient client;
    ASSERT_EQ(client.InitClient(screen.render.get(), "127.0.0.1", server.Port(), 1, 1, 0, MAIN_STREAM), 1);
    client.SetPreviewVideoFlag(0);
    ASSERT_TRUE(client.OnConnect() && client.OnRun() && client.OnPlay());
    EXPECT_EQ(client.CodecType(), 0);
    EXPECT_EQ(client.GetVideoWidth(), static_cast<DWORD>(c.width));
    const auto start = std::chrono::steady_clock::now();
    // Polls every 10 ms until there is one picture per record, or 30 s pass.
    while (client.Pictures().size() < s.records.size() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stopping first means no decode step appends while the final list is read.
    client.OnStop();
    const std::vector<mp4test::Picture> pictures = client.Pictures();
    ASSERT_EQ(pictures.size(), s.records.size());
    // Picture i is compared with FFmpeg's picture i, given that record's type.
    for (size_t i = 0; i < pictures.size(); ++i) mp4test::ExpectLikeFfmpeg(pictures[i], ref, i, s.types[i]);
  }
}

}  // namespace
