// Fuzzing support for the video decoder adapters: arbitrary bytes cut into
// records in front of every occurrence of a four-byte marker (a start code),
// as a DVR sends one unit per record, each decoded in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/VideoDecoder.h"

// Decodes the records of `data`; every picture handed out is read at its
// first and its last byte of `pictureBytes`, so that a short buffer shows.
inline void DecodeRecords(CVideoDecoder& decoder, const uint8_t* data, size_t size, const uint8_t (&marker)[4],
                          size_t pictureBytes) {
  size_t begin = 0;
  for (size_t i = 1; i <= size; ++i) {
    if (i < size && !(i + 4 <= size && std::memcmp(data + i, marker, 4) == 0)) continue;
    std::vector<uint8_t> record(data + begin, data + i);
    unsigned char* picture = nullptr;
    decoder.Decode(record.data(), static_cast<int>(record.size()), &picture);
    if (picture != nullptr && pictureBytes > 0) {
      volatile uint8_t sum = picture[0];
      sum = sum + picture[pictureBytes - 1];
    }
    begin = i;
  }
}

// One opened decoder per picture size, kept across inputs: opening one per
// input (and clearing its buffers) would be most of a run's time. Null when
// the size cannot be opened.
template <class Decoder, size_t N>
Decoder* DecoderForSize(const int (&sizes)[N][2], size_t index) {
  static std::unique_ptr<Decoder> decoders[N];
  static bool tried[N] = {};
  index %= N;
  if (!tried[index]) {
    tried[index] = true;
    decoders[index] = std::make_unique<Decoder>();
    if (!decoders[index]->Open(sizes[index][0], sizes[index][1])) decoders[index].reset();
  }
  return decoders[index].get();
}

