// Frames per second of MPEG-4 part 2 decoding, one thread, CIF and D1: the
// codec library decoding only (its pictures handed over without a pixel
// move) and decoding into YUYV, against FFmpeg on the same streams in the
// same run, twice: its own mpeg4 decoder in this process (libavcodec,
// thread_count 1, what `ffmpeg -threads 1` runs), and the program itself,
// `ffmpeg -threads 1 -i S -f null -`, whose time includes its start and
// the reading of the file. Prints each figure and its ratio to FFmpeg's.
//
//   mpeg4_bench [google benchmark flags]
//
// The streams are made in the run by FFmpeg's own mpeg4 encoder from its
// testsrc2 pattern (300 frames, one I-VOP in 12): CIF at quantiser 3, D1 at
// quantiser 4 with four vectors allowed. Without a usable ffmpeg program the
// short fixture streams stand in and the program's figure is left out.
// The codec chooses its kernels for this processor (mrv_init_kernels(0)).
// Every figure counts processor time, not wall time, so that other work on
// the machine weighs on neither side. Each in-process figure is the fastest
// of six repetitions, taken in random order; the program's the fastest of
// five runs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ffmpeg_decoder.h"
#include "mrv/codec.h"
#include "mrv/cpu.h"
#include "ratio.h"

namespace {

struct Stream {
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> units;  // the first holds the headers and the first VOP
};

// Runs a shell command; its standard output and error, or "" when it fails.
std::string Run(const std::string& command, bool* ok) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *ok = false;
    return output;
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  *ok = pclose(pipe) == 0;
  return output;
}

struct Source {
  const char* name;
  int width, height;
  const char* encoder_options;
  const char* fixture;  // stands in without ffmpeg
};

const Source kSources[] = {
    {"cif", 352, 288, "-q:v 3", "decode_cif_q3.m4v"},
    {"d1", 720, 576, "-q:v 4 -flags +mv4", "decode_d1_q4_mv4.m4v"},
};

// The folder of this run's streams; empty when ffmpeg could not make them.
std::string& StreamFolder() {
  static std::string folder;
  return folder;
}

std::string PathOf(const Source& source) {
  if (StreamFolder().empty()) return std::string(MRV_FIXTURES_DIR) + "/" + source.fixture;
  return StreamFolder() + "/" + source.name + ".m4v";
}

void MakeStreams() {
  char pattern[] = "/tmp/mpeg4_bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  const std::string folder = pattern;
  for (const Source& source : kSources) {
    bool ok = false;
    Run("ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(source.width) +
            "x" + std::to_string(source.height) + ":rate=25 -frames:v 300 -c:v mpeg4 -g 12 -threads 1 " +
            source.encoder_options + " -f m4v " + folder + "/" + source.name + ".m4v",
        &ok);
    if (!ok) {
      std::printf("ffmpeg could not make the streams; the fixture streams stand in\n");
      return;
    }
  }
  StreamFolder() = folder;
}

void RemoveStreams() {
  if (StreamFolder().empty()) return;
  for (const Source& source : kSources) std::remove(PathOf(source).c_str());
  rmdir(StreamFolder().c_str());
}

Stream Load(const Source& source) {
  Stream s;
  s.width = source.width;
  s.height = source.height;
  std::ifstream in(PathOf(source), std::ios::binary);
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
  static std::map<std::string, Stream> streams = [] {
    std::map<std::string, Stream> loaded;
    for (const Source& source : kSources) loaded[source.name] = Load(source);
    return loaded;
  }();
  return streams.at(name);
}

// Frames per second of `ffmpeg -threads 1 -i S -f null -` on a stream: its
// frame count over the processor time it took (-benchmark's utime and
// stime), the best of five; 0 when the program cannot run.
double ProgramFramesPerSecond(const Source& source) {
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    bool ok = false;
    const std::string out =
        Run("ffmpeg -hide_banner -nostdin -nostats -benchmark -threads 1 -i " + PathOf(source) + " -f null -", &ok);
    const size_t frame = out.rfind("frame=");
    const size_t utime = out.rfind("utime="), stime = out.rfind("stime=");
    if (!ok || frame == std::string::npos || utime == std::string::npos || stime == std::string::npos) return 0;
    const double frames = std::atof(out.c_str() + out.find_first_not_of(' ', frame + 6));
    const double seconds = std::atof(out.c_str() + utime + 6) + std::atof(out.c_str() + stime + 6);
    if (seconds > 0 && frames / seconds > best) best = frames / seconds;
  }
  return best;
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
  qzbench::FfmpegDecoder decoder(AV_CODEC_ID_MPEG4, stream.units);
  if (!decoder.Ok()) {
    state.SkipWithError("no stream or no decoder");
    return;
  }
  for (auto _ : state) decoder.DecodeNext([](AVFrame*) {});
  state.SetItemsProcessed(state.iterations());
}

// Each figure with its ratio to FFmpeg's, from the fastest repetitions.
void PrintRatios(const qzbench::BestTimes& times) {
  for (const Source& source : kSources) {
    const std::string size = source.name;
    const double ffmpeg = times.Best("ffmpeg/" + size) / 1e3;  // seconds a picture; the runs' unit is ms
    const double program = StreamFolder().empty() ? 0 : ProgramFramesPerSecond(source);
    for (const char* kind : {"decode", "decode+yuyv"}) {
      const double ours = times.Best(std::string(kind) + "/" + size) / 1e3;
      if (ours <= 0) continue;
      if (ffmpeg > 0) {
        std::printf("%-4s %-12s %8.1f frames/s, libavcodec mpeg4 one thread %8.1f frames/s, ratio %.3f\n",
                    size.c_str(), kind, 1.0 / ours, 1.0 / ffmpeg, ffmpeg / ours);
      }
      if (program > 0) {
        std::printf("%-4s %-12s %8.1f frames/s, ffmpeg -threads 1 -f null %8.1f frames/s, ratio %.3f\n",
                    size.c_str(), kind, 1.0 / ours, program, 1.0 / ours / program);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  MakeStreams();
  mrv_cpu_info cpu;
  std::printf("codec kernels for usable flags 0x%x\n", mrv_cpu_detect(&cpu) ? cpu.usable_flags : 0u);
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
  // Processor time: one thread on a machine that other work may share.
  qzbench::BestTimes times(true);
  qzbench::RunInterleaved(argc, argv, times);
  PrintRatios(times);
  benchmark::Shutdown();
  RemoveStreams();
  return 0;
}
