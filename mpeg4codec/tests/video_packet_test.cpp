// Video packets: packet headers with and without the header extension,
// resync markers of P-VOPs with a wider f_code, and prediction cut at the
// packet boundary, on pictures made here.
#include <gtest/gtest.h>

#include "bit_writer.h"
#include "stream_decode.h"

namespace {

using mrvtest::BitWriter;
using mrvtest::DecodedFrame;
using mrvtest::VolHeader;
using mrvtest::VopHeader;

// One intra macroblock of DC values only: luma 148, U 108, V 128 when it
// predicts from nothing (from 128 each).
void PutDcOnlyMacroblock(BitWriter& w) {
  w.Put(1, 1).Put(0, 1).Put(0x3, 4);  // MCBPC intra cbpc 0, ac_pred 0, CBPY 0
  w.Put(1, 4).Put(20, 5);             // luma size 5, +20
  w.Put(3, 3).Put(3, 3).Put(3, 3);    // luma size 0 three times
  w.Put(1, 5).Put(11, 5);             // chroma size 5, -20
  w.Put(3, 2);                        // chroma size 0
}

// Stuffing, a resync marker of `marker_bits` and the header of a packet
// starting at macroblock 1 of a two-macroblock VOP (one number bit).
void PutPacketHeader(BitWriter& w, int marker_bits, int quant, bool extension, int type) {
  w.Stuff().Put(0, marker_bits - 1).Put(1, 1);
  w.Put(1, 1).Put(uint32_t(quant), 5).Put(extension, 1);
  if (extension) {
    w.Put(1, 1).Put(0, 1).Put(1, 1).Put(7, 5).Put(1, 1);  // modulo_time_base 1, increment 7
    w.Put(uint32_t(type), 2).Put(0, 3);                   // coding type, intra_dc_vlc_thr
    if (type != 0) w.Put(3, 3);                           // vop_fcode_forward
  }
}

std::vector<uint8_t> TwoMacroblockSequence() {
  VolHeader vol;
  vol.width = 32;
  vol.height = 16;
  vol.resync_disable = 0;
  return mrvtest::GoodSequence(vol).Finish();
}

TEST(VideoPacket, SecondPacketPredictsFromNothingWithOrWithoutHeaderExtension) {
  for (const bool extension : {false, true}) {
    BitWriter w;
    VopHeader vop;
    vop.quant = 4;
    mrvtest::WriteVop(w, vop);
    PutDcOnlyMacroblock(w);
    PutPacketHeader(w, 17, 9, extension, 0);
    PutDcOnlyMacroblock(w);
    const std::vector<uint8_t> ivop = w.Stuff().Finish();

    // A P-VOP with f_code 3 (a resync marker of 19 bits): both macroblocks
    // not coded, one in each packet.
    BitWriter p;
    VopHeader pvop;
    pvop.type = 1;
    pvop.fcode_forward = 3;
    mrvtest::WriteVop(p, pvop);
    p.Put(1, 1);
    PutPacketHeader(p, 19, 5, extension, 1);
    p.Put(1, 1);
    const std::vector<uint8_t> pvop_bytes = p.Stuff().Finish();

    mrvtest::StreamDecoder d;
    std::vector<DecodedFrame> frames;
    const std::vector<uint8_t> vol = TwoMacroblockSequence();
    d.Feed(vol.data(), vol.size(), &frames);
    d.Feed(ivop.data(), ivop.size(), &frames);
    d.Feed(pvop_bytes.data(), pvop_bytes.size(), &frames);
    ASSERT_EQ(frames.size(), 2u) << "extension " << extension;
    // Both macroblocks alike: the second one's DC is not predicted across
    // the packet boundary from the first.
    const std::vector<uint8_t>& picture = frames[0].i420;
    for (int i = 0; i < 512; ++i) ASSERT_EQ(picture[size_t(i)], 148) << "luma " << i << " extension " << extension;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(picture[size_t(512 + i)], 108) << "U " << i;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(picture[size_t(640 + i)], 128) << "V " << i;
    EXPECT_EQ(frames[1].i420, picture) << "extension " << extension;
  }
}

}  // namespace
