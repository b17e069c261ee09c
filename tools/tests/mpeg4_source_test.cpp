// MPEG-4 part 2 DVR streams from elementary stream files: the reply that
// announces them and the records they are cut into.
#include <gtest/gtest.h>

#include <string>

#include "dvrsim/mpeg4_source.h"

namespace {

TEST(DvrSimMpeg4, FixtureStreamsAreAnnouncedWithCodecZeroAndTheirVolSize) {
  struct Case {
    const char* name;
    WORD width, height;
  } cases[] = {
      {"decode_cif_q3.m4v", 352, 288},
      {"decode_d1_q4_mv4.m4v", 720, 576},
      {"decode_tall_16x64.m4v", 16, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dvrsim::ServerConfig config;
    config.reply.width[1] = 1;
    std::string error;
    ASSERT_TRUE(dvrsim::LoadMpeg4Dvr(std::string(QZ_MPEG4_FIXTURES_DIR) + "/" + c.name, dvrsim::MediaOptions(),
                                     &config, &error))
        << error;
    EXPECT_EQ(config.reply.codecType, 0);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(config.reply.width[s], c.width);
      EXPECT_EQ(config.reply.height[s], c.height);
    }
    // Video and audio records alternate; the first video record carries the
    // VOL in front of its VOP, every later one a single VOP.
    const dvrsim::Records& records = config.streams[0];
    ASSERT_GE(records.size(), 4u);
    for (size_t i = 0; i < records.size(); i += 2) {
      const std::vector<BYTE>& p = records[i].payload;
      int vops = 0, vols = 0;
      for (size_t k = 0; k + 3 < p.size(); ++k) {
        if (p[k] != 0 || p[k + 1] != 0 || p[k + 2] != 1) continue;
        vops += p[k + 3] == 0xB6;
        vols += (p[k + 3] & 0xF0) == 0x20;
      }
      EXPECT_EQ(vops, 1) << i;
      EXPECT_EQ(vols, i == 0 ? 1 : 0) << i;
    }
    EXPECT_EQ(records[0].head.byKeyFrame, 1);
  }
}

TEST(DvrSimMpeg4, StreamsWithoutASizeAreRefused) {
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {
      {"/nonexistent/clip.m4v", "cannot open"},
      {std::string(QZ_H264_FIXTURES_DIR) + "/cif_baseline.264", "MPEG-4 picture"},
  };
  for (const Case& c : cases) {
    dvrsim::ServerConfig config;
    std::string error;
    EXPECT_FALSE(dvrsim::LoadMpeg4Dvr(c.path, dvrsim::MediaOptions(), &config, &error)) << c.path;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(config.reply.codecType, 1);
    EXPECT_TRUE(config.streams[0].empty());
  }
  // A VOL that ends before its size.
  const std::vector<BYTE> cut = {0, 0, 1, 0x20, 0x08, 0xC8, 0x0D};
  int width = 0, height = 0;
  EXPECT_FALSE(dvrsim::Mpeg4PictureSize(cut, &width, &height));
}

}  // namespace
