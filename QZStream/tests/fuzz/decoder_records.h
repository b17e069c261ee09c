// Fuzzing support for the video decoder adapters: arbitrary bytes cut into
// records in front of every occurrence of a four-byte marker (a start code),
// as a DVR sends one unit per record, each decoded in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/VideoDecoder.h"

// Decodes the records of `data`; every picture handed out is read over
// `pictureBytes`, so that a short buffer shows.
inline void DecodeRecords(CVideoDecoder& decoder, const uint8_t* data, size_t size, const uint8_t (&marker)[4],
                          size_t pictureBytes) {
  size_t begin = 0;
  for (size_t i = 1; i <= size; ++i) {
    if (i < size && !(i + 4 <= size && std::memcmp(data + i, marker, 4) == 0)) continue;
    std::vector<uint8_t> record(data + begin, data + i);
    unsigned char* picture = nullptr;
    decoder.Decode(record.data(), static_cast<int>(record.size()), &picture);
    if (picture != nullptr) {
      volatile uint8_t sum = 0;
      for (size_t b = 0; b < pictureBytes; b += 64) sum = sum + picture[b];
    }
    begin = i;
  }
}
