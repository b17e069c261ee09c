// Milliseconds per frame of H.264 decoding into YUY2: the CH264Decoder
// adapter against bare libavcodec (send_packet / receive_frame, one thread)
// plus sws_scale to YUYV422, on the same access units in the same run. Prints
// the adapter's cost relative to the bare decode for CIF and D1.
//
//   h264_bench [google benchmark flags]
//
// The figure is the fastest of six repetitions of each, in random order.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "decode/H264Decoder.h"
#include "ffmpeg_decoder.h"
#include "h264_fixture.h"
#include "ratio.h"

namespace {

const H264Stream& Stream(const std::string& name) {
  static std::map<std::string, H264Stream> streams = {
      {"cif", LoadH264Stream("cif_baseline", 352, 288)},
      {"d1", LoadH264Stream("d1_main_bframes", 704, 576)},
  };
  return streams.at(name);
}

void Adapter(benchmark::State& state, const std::string& name) {
  H264Stream stream = Stream(name);
  CH264Decoder decoder;
  if (stream.units.empty() || !decoder.Open(stream.width, stream.height)) {
    state.SkipWithError("no stream or no decoder");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    auto& unit = stream.units[next];
    next = (next + 1) % stream.units.size();
    unsigned char* picture = nullptr;
    decoder.Decode(unit.data(), static_cast<int>(unit.size()), &picture);
    benchmark::DoNotOptimize(picture);
  }
}

void Bare(benchmark::State& state, const std::string& name) {
  const H264Stream& stream = Stream(name);
  qzbench::FfmpegDecoder decoder(AV_CODEC_ID_H264, stream.units);
  if (!decoder.Ok()) {
    state.SkipWithError("no stream or no decoder");
    return;
  }
  std::vector<uint8_t> out(static_cast<size_t>(stream.width) * stream.height * 2);
  SwsContext* sws = nullptr;
  for (auto _ : state) {
    decoder.DecodeNext([&](AVFrame* frame) {
      sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 frame->width, frame->height, AV_PIX_FMT_YUYV422, SWS_POINT, nullptr, nullptr,
                                 nullptr);
      uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
      int pitch[4] = {stream.width * 2, 0, 0, 0};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, pitch);
    });
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(sws);
}

void PrintRatios(const qzbench::BestTimes& times) {
  for (const char* size : {"cif", "d1"}) {
    const double adapter = times.Best(std::string("adapter/") + size), bare = times.Best(std::string("bare/") + size);
    if (adapter <= 0 || bare <= 0) continue;
    std::printf("%-4s CH264Decoder %.3f ms/frame, bare libavcodec+sws_scale %.3f ms/frame, ratio %.3f\n", size,
                adapter, bare, adapter / bare);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* size : {"cif", "d1"}) {
    benchmark::RegisterBenchmark((std::string("adapter/") + size).c_str(), Adapter, std::string(size))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(6);
    benchmark::RegisterBenchmark((std::string("bare/") + size).c_str(), Bare, std::string(size))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(6);
  }
  // Repetitions of the adapter and the bare decoder take turns, so that a
  // change of load on the machine falls on both.
  qzbench::BestTimes times;
  qzbench::RunInterleaved(argc, argv, times);
  PrintRatios(times);
  benchmark::Shutdown();
  return 0;
}
