// Feeds arbitrary records to the H.264 adapter: the first byte chooses the
// opened size from a table, the second the parameter sets (the SPS and PPS of
// one of the seed streams' profiles) that the stream goes on from; the rest
// is split into records in front of every four-byte start code, as a DVR
// sends one NAL unit or access unit per record.
//
// One decoder per opened size and parameter sets lives across inputs. It is
// given its parameter sets once, and again only after an input that held a
// parameter set of its own: libavcodec makes a fresh zeroed block of about
// 170 KB for every PPS it reads, which an input's slices would otherwise pay
// for each time. The seeds hold the streams' pictures without their
// parameter sets.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/H264Decoder.h"
#include "fuzz/decoder_records.h"

namespace {

// Small, odd-height, common and large opened sizes; the streams announce
// their own.
constexpr int kSizes[][2] = {{16, 16}, {2, 1}, {34, 17}, {176, 144}, {352, 288}, {320, 240}, {704, 576}, {1280, 720}};
constexpr size_t kSizeCount = sizeof kSizes / sizeof kSizes[0];

const std::vector<uint8_t> kParameterSets[] = {
    // baseline_32x32
    {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x0a, 0xd9, 0x09, 0x6c, 0x04, 0x40, 0x00, 0x00, 0x03, 0x00, 0x40, 0x00, 0x00, 0x0c, 0x83, 0xc4, 0x89, 0x92, 0x00, 0x00, 0x00, 0x01, 0x68, 0xcb, 0x83, 0xcb, 0x20},
    // main_bframes_48x32
    {0x00, 0x00, 0x00, 0x01, 0x67, 0x4d, 0x40, 0x0a, 0xf2, 0x1a, 0xd8, 0x08, 0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x19, 0x07, 0x89, 0x12, 0x89, 0x00, 0x00, 0x00, 0x01, 0x68, 0xeb, 0xe3, 0xcb, 0x20},
    // high_odd_34x18
    {0x00, 0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x0a, 0xac, 0xb2, 0x1a, 0xf1, 0x11, 0x18, 0x08, 0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x19, 0x07, 0x89, 0x13, 0x24, 0x00, 0x00, 0x00, 0x01, 0x68, 0xeb, 0xc3, 0xcb, 0x22, 0xc0},
    // high422_32x48
    {0x00, 0x00, 0x00, 0x01, 0x67, 0x7a, 0x00, 0x0a, 0xbc, 0xb2, 0x13, 0xd8, 0x08, 0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x19, 0x07, 0x89, 0x13, 0x24, 0x00, 0x00, 0x00, 0x01, 0x68, 0xeb, 0xc3, 0xcb, 0x22, 0xc0},
};
constexpr size_t kSetCount = sizeof kParameterSets / sizeof kParameterSets[0];

constexpr uint8_t kStart[] = {0, 0, 0, 1};

// True when `data` holds a NAL unit that sets parameters (SPS, PPS, SPS
// extension, subset SPS).
bool HoldsParameterSet(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const int type = data[i + 3] & 0x1F;
    if (type == 7 || type == 8 || type == 13 || type == 15) return true;
  }
  return false;
}

struct Slot {
  std::unique_ptr<CH264Decoder> decoder;
  bool tried = false;
  bool primed = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t sizeIndex = data[0] % kSizeCount;
  const size_t setIndex = data[1] % kSetCount;
  static Slot slots[kSizeCount][kSetCount];
  Slot& slot = slots[sizeIndex][setIndex];
  if (!slot.tried) {
    slot.tried = true;
    slot.decoder = std::make_unique<CH264Decoder>();
    if (!slot.decoder->Open(kSizes[sizeIndex][0], kSizes[sizeIndex][1])) slot.decoder.reset();
  }
  if (slot.decoder == nullptr) return 0;
  const size_t pictureBytes = static_cast<size_t>(kSizes[sizeIndex][0]) * kSizes[sizeIndex][1] * 2;
  if (!slot.primed) {
    const std::vector<uint8_t>& sets = kParameterSets[setIndex];
    DecodeRecords(*slot.decoder, sets.data(), sets.size(), kStart, pictureBytes);
    slot.primed = true;
  }
  DecodeRecords(*slot.decoder, data + 2, size - 2, kStart, pictureBytes);
  if (HoldsParameterSet(data + 2, size - 2)) slot.primed = false;
  return 0;
}
