// Frames per second of MPEG-4 part 2 decoding, one thread, CIF and D1: the
// codec library decoding only (its pictures handed over without a pixel
// move) and decoding into YUYV, against FFmpeg's own mpeg4 decoder
// (libavcodec, thread_count 1, what `ffmpeg -threads 1` runs) decoding the
// same VOPs in the same run. Prints each figure and its ratio to FFmpeg's.
//
//   mpeg4_bench [google benchmark flags]
//
// Each figure is the fastest of six repetitions, taken in random order.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "mrv/codec.h"

namespace {

struct Stream {
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> units;  // the first holds the headers and the first VOP
};

Stream Load(const char* name, int width, int height) {
  Stream s;
  s.width = width;
  s.height = height;
  std::ifstream in(std::string(MRV_FIXTURES_DIR) + "/" + name, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<size_t> cuts;
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB6) cuts.push_back(i);
  }
  if (cuts.empty()) return s;
  cuts[0] = 0;
  cuts.push_back(bytes.size());
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    s.units.emplace_back(bytes.begin() + std::ptrdiff_t(cuts[i]), bytes.begin() + std::ptrdiff_t(cuts[i + 1]));
  }
  return s;
}

const Stream& StreamOf(const std::string& name) {
  static std::map<std::string, Stream> streams = {
      {"cif", Load("decode_cif_q3.m4v", 352, 288)},
      {"d1", Load("decode_d1_q4_mv4.m4v", 720, 576)},
  };
  return streams.at(name);
}

void Codec(benchmark::State& state, const std::string& name, int pixel_format) {
  const Stream& stream = StreamOf(name);
  mrv_init_kernels(0);
  mrv_register_all();
  mrv_codec_context context{};
  context.codec_id = MRV_ID_MPEG4_DECODER;
  context.contrast = 128;
  context.saturation = 64;
  if (stream.units.empty() || mrv_open(&context) != 0) {
    state.SkipWithError("no stream or no decoder");
    return;
  }
  std::vector<uint8_t> out(size_t(stream.width) * stream.height * 2);
  size_t next = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& unit = stream.units[next];
    next = (next + 1) % stream.units.size();
    const uint8_t* data = unit.data();
    int left = int(unit.size());
    while (left > 0) {
      mrv_picture picture{};
      picture.plane[0] = out.data();
      picture.stride[0] = stream.width * 2;
      picture.pixel_format = pixel_format;
      int consumed = 0;
      const int result = mrv_decode_video(&context, &picture, &consumed, data, left);
      if (result <= 0 || consumed <= 0) break;
      data += consumed;
      left -= consumed;
    }
    benchmark::DoNotOptimize(out.data());
  }
  mrv_close(&context);
  state.SetItemsProcessed(state.iterations());
}

void Ffmpeg(benchmark::State& state, const std::string& name) {
  const Stream& stream = StreamOf(name);
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (stream.units.empty() || avcodec_open2(context, codec, nullptr) < 0) {
    state.SkipWithError("no stream or no decoder");
    return;
  }
  std::vector<std::vector<uint8_t>> units;
  for (const auto& unit : stream.units) {
    units.push_back(unit);
    units.back().resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  }
  size_t next = 0;
  for (auto _ : state) {
    const size_t index = next;
    next = (next + 1) % units.size();
    packet->data = units[index].data();
    packet->size = int(stream.units[index].size());
    avcodec_send_packet(context, packet);
    while (avcodec_receive_frame(context, frame) == 0) av_frame_unref(frame);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  state.SetItemsProcessed(state.iterations());
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double seconds = run.GetAdjustedRealTime() / 1e3;  // per picture; the runs' unit is ms
      auto it = seconds_.find(run.run_name.function_name);
      if (it == seconds_.end() || seconds < it->second) seconds_[run.run_name.function_name] = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const char* size : {"cif", "d1"}) {
      const auto ffmpeg = seconds_.find(std::string("ffmpeg/") + size);
      if (ffmpeg == seconds_.end()) continue;
      for (const char* kind : {"decode", "decode+yuyv"}) {
        const auto ours = seconds_.find(std::string(kind) + "/" + size);
        if (ours == seconds_.end()) continue;
        std::printf("%-4s %-12s %8.1f frames/s, ffmpeg -threads 1 %8.1f frames/s, speed ratio (codec / ffmpeg) %.3f\n", size, kind,
                    1.0 / ours->second, 1.0 / ffmpeg->second, ffmpeg->second / ours->second);
      }
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const char* size : {"cif", "d1"}) {
    benchmark::RegisterBenchmark((std::string("decode/") + size).c_str(), Codec, std::string(size),
                                 int(MRV_FMT_INTERNAL))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(6);
    benchmark::RegisterBenchmark((std::string("decode+yuyv/") + size).c_str(), Codec, std::string(size),
                                 int(MRV_FMT_YUYV))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(6);
    benchmark::RegisterBenchmark((std::string("ffmpeg/") + size).c_str(), Ffmpeg, std::string(size))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(6);
  }
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
