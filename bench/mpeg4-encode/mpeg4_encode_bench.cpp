// Pictures per second of MPEG-4 part 2 encoding, one thread, CIF and D1 at
// the fixed quantiser 4: the codec library's encoder against FFmpeg's own
// mpeg4 encoder on the same raw pictures in the same run, twice: in this
// process (libavcodec, thread_count 1, no B-VOPs, qscale 4: what the
// program runs), and the program itself, `ffmpeg -threads 1 -c:v mpeg4
// -bf 0 -qscale:v 4` on the raw file, whose time includes its start and the
// reading of the file. Beside each speed: the stream's bytes and its
// average luma PSNR against the source, for ours, for the program as given
// (an I-VOP every 12 pictures) and for the program with our I-VOP period
// (-g 100). Ours runs twice: on I420 input, and on zero-copy input
// (MRV_FMT_INTERNAL), whose time includes the caller's copy of each
// picture into the planes the record holds.
//
//   mpeg4_encode_bench [google benchmark flags]
//
// The raw pictures are 100 of FFmpeg's testsrc2 pattern, made in the run;
// without a usable ffmpeg program there is nothing to compare with and the
// benchmark says so. The codec chooses its kernels for this processor.
// Every figure counts processor time; each in-process figure is the fastest
// of six repetitions taken in random order, the program's the fastest of
// three runs.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "mrv/codec.h"
#include "mrv/cpu.h"
#include "mrv/image.h"
#include "ratio.h"

namespace {

constexpr int kPictures = 100;
constexpr int kQuantiser = 4;

struct Size {
  const char* name;
  int width, height;
};
const Size kSizes[] = {{"cif", 352, 288}, {"d1", 704, 576}};

std::string Shell(const std::string& command, bool* ok) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *ok = false;
    return output;
  }
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  *ok = pclose(pipe) == 0;
  return output;
}

std::string& Folder() {
  static std::string folder;
  return folder;
}

std::string RawPath(const Size& size) { return Folder() + "/" + size.name + ".yuv"; }
std::string Dimensions(const Size& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

bool MakeInput() {
  char pattern[] = "/tmp/mpeg4_encode_bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  Folder() = pattern;
  for (const Size& size : kSizes) {
    bool ok = false;
    Shell("ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + Dimensions(size) +
              ":rate=25 -frames:v " + std::to_string(kPictures) + " -pix_fmt yuv420p -f rawvideo " + RawPath(size),
          &ok);
    if (!ok) return false;
  }
  return true;
}

void RemoveInput() {
  if (Folder().empty()) return;
  bool ok = false;
  Shell("rm -rf '" + Folder() + "'", &ok);
}

std::vector<std::vector<uint8_t>> ReadPictures(std::FILE* in, const Size& size) {
  const size_t bytes = size_t(size.width) * size_t(size.height) * 3 / 2;
  std::vector<std::vector<uint8_t>> pictures;
  for (;;) {
    std::vector<uint8_t> p(bytes);
    if (std::fread(p.data(), 1, bytes, in) != bytes) break;
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// The source pictures, each in a 64-byte-aligned block as the encoder's
// I420 input wants it.
struct Source {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<uint8_t*> aligned;
  ~Source() {
    for (uint8_t* p : aligned) mrv_free_aligned(p);
  }
};

const Source& SourceOf(const Size& size) {
  static std::map<std::string, Source> sources;
  Source& source = sources[size.name];
  if (source.pictures.empty()) {
    std::FILE* in = std::fopen(RawPath(size).c_str(), "rb");
    if (in != nullptr) {
      source.pictures = ReadPictures(in, size);
      std::fclose(in);
    }
    for (const auto& p : source.pictures) {
      source.aligned.push_back(static_cast<uint8_t*>(mrv_malloc_aligned(p.size(), 64)));
      std::memcpy(source.aligned.back(), p.data(), p.size());
    }
  }
  return source;
}

double LumaPsnr(const uint8_t* a, const uint8_t* b, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  return sum == 0 ? 99.99 : 10 * std::log10(65025.0 / (sum / count));
}

struct Encoder {
  mrv_codec_context context{};
  std::vector<uint8_t> out;
  explicit Encoder(const Size& size) : out(size_t(size.width) * size.height * 2) {
    mrv_register_all();
    mrv_context_defaults(&context);
    context.codec_id = MRV_ID_MPEG4_ENCODER;
    context.width = size.width;
    context.height = size.height;
    context.quantizer = kQuantiser;
  }
  ~Encoder() {
    mrv_close(&context);
    mrv_free_aligned(own_planes);  // kept until the encoder is closed
  }
  int Encode(uint8_t* picture, int width) {
    mrv_enc_frame frame{};
    frame.plane[0] = picture;
    frame.stride[0] = width;
    frame.pixel_format = MRV_FMT_I420;
    return mrv_encode_video(&context, out.data(), int(out.size()), &frame);
  }
  // The I420 picture copied into the planes the zero-copy record holds,
  // then coded from there.
  int EncodeZeroCopy(const uint8_t* picture) {
    const int w = context.width, h = context.height;
    if (own_planes == nullptr) {
      own_planes = static_cast<uint8_t*>(mrv_malloc_aligned(size_t(w) * size_t(h) * 3 / 2, 64));
      if (own_planes == nullptr) return -1;
      zero_copy.plane[0] = own_planes;
      zero_copy.plane[1] = own_planes + w * h;
      zero_copy.plane[2] = own_planes + w * h * 5 / 4;
      zero_copy.stride[0] = w;
      zero_copy.stride[1] = zero_copy.stride[2] = w / 2;
      zero_copy.pixel_format = MRV_FMT_INTERNAL;
    }
    std::memcpy(zero_copy.plane[0], picture, size_t(w) * size_t(h));
    std::memcpy(zero_copy.plane[1], picture + w * h, size_t(w) * size_t(h) / 4);
    std::memcpy(zero_copy.plane[2], picture + w * h * 5 / 4, size_t(w) * size_t(h) / 4);
    return mrv_encode_video(&context, out.data(), int(out.size()), &zero_copy);
  }

 private:
  uint8_t* own_planes = nullptr;
  mrv_enc_frame zero_copy{};
};

void Ours(benchmark::State& state, const Size& size, bool zero_copy) {
  const Source& source = SourceOf(size);
  Encoder encoder(size);
  if (source.aligned.empty() || mrv_open(&encoder.context) != 0) {
    state.SkipWithError("no pictures or no encoder");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    uint8_t* picture = source.aligned[next];
    benchmark::DoNotOptimize(zero_copy ? encoder.EncodeZeroCopy(picture) : encoder.Encode(picture, size.width));
    next = (next + 1) % source.aligned.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void Libavcodec(benchmark::State& state, const Size& size) {
  const Source& source = SourceOf(size);
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = size.width;
  context->height = size.height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 25};
  context->thread_count = 1;
  context->max_b_frames = 0;
  context->flags |= AV_CODEC_FLAG_QSCALE;
  context->global_quality = FF_QP2LAMBDA * kQuantiser;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (source.pictures.empty() || avcodec_open2(context, codec, nullptr) < 0) {
    state.SkipWithError("no pictures or no encoder");
    return;
  }
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = size.width;
  frame->height = size.height;
  frame->quality = context->global_quality;
  const int luma = size.width * size.height;
  size_t next = 0;
  int64_t pts = 0;
  for (auto _ : state) {
    uint8_t* picture = source.aligned[next];
    next = (next + 1) % source.aligned.size();
    frame->data[0] = picture;
    frame->data[1] = picture + luma;
    frame->data[2] = picture + luma * 5 / 4;
    frame->linesize[0] = size.width;
    frame->linesize[1] = frame->linesize[2] = size.width / 2;
    frame->pts = pts++;
    avcodec_send_frame(context, frame);
    while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  state.SetItemsProcessed(state.iterations());
}

struct Quality {
  double pictures_per_second = 0;
  long long bytes = 0;
  double psnr = 0;
};

Quality OurQuality(const Size& size) {
  const Source& source = SourceOf(size);
  Encoder encoder(size);
  Quality q;
  if (mrv_open(&encoder.context) != 0) return q;
  for (size_t i = 0; i < source.aligned.size(); ++i) {
    const int bytes = encoder.Encode(source.aligned[i], size.width);
    if (bytes < 0) return Quality{};
    q.bytes += bytes;
    const auto* image = static_cast<const mrv_image*>(encoder.context.coded_image);
    q.psnr += LumaPsnr(image->plane[0], source.pictures[i].data(), size.width * size.height);
  }
  q.psnr /= double(source.aligned.size());
  return q;
}

// The program on the raw file: its speed from -benchmark's processor times
// (best of three), the stream's size, and its pictures' PSNR as FFmpeg
// decodes them.
Quality ProgramQuality(const Size& size, const std::string& options) {
  const Source& source = SourceOf(size);
  const std::string stream = Folder() + "/" + size.name + ".m4v";
  Quality q;
  for (int run = 0; run < 3; ++run) {
    bool ok = false;
    const std::string out = Shell("ffmpeg -hide_banner -nostdin -nostats -benchmark -y -f rawvideo -pix_fmt yuv420p -s " +
                                      Dimensions(size) + " -r 25 -i " + RawPath(size) +
                                      " -threads 1 -c:v mpeg4 -bf 0 -qscale:v " + std::to_string(kQuantiser) + " " +
                                      options + " -f m4v " + stream,
                                  &ok);
    const size_t utime = out.rfind("utime="), stime = out.rfind("stime=");
    if (!ok || utime == std::string::npos || stime == std::string::npos) return Quality{};
    const double seconds = std::atof(out.c_str() + utime + 6) + std::atof(out.c_str() + stime + 6);
    if (seconds > 0 && kPictures / seconds > q.pictures_per_second) q.pictures_per_second = kPictures / seconds;
  }
  std::ifstream file(stream, std::ios::binary | std::ios::ate);
  q.bytes = static_cast<long long>(file.tellg());
  std::FILE* pipe = popen(("ffmpeg -hide_banner -loglevel error -i " + stream + " -f rawvideo -pix_fmt yuv420p -").c_str(), "r");
  if (pipe == nullptr) return q;
  const std::vector<std::vector<uint8_t>> decoded = ReadPictures(pipe, size);
  pclose(pipe);
  for (size_t i = 0; i < decoded.size() && i < source.pictures.size(); ++i) {
    q.psnr += LumaPsnr(decoded[i].data(), source.pictures[i].data(), size.width * size.height);
  }
  if (!decoded.empty()) q.psnr /= double(decoded.size());
  return q;
}

void PrintRatios(const qzbench::BestTimes& times) {
  for (const Size& size : kSizes) {
    const double ours = times.Best(std::string("ours/") + size.name) / 1e3;  // seconds a picture (runs in ms)
    const double libav = times.Best(std::string("libavcodec/") + size.name) / 1e3;
    if (ours <= 0) continue;
    const Quality mine = OurQuality(size);
    const Quality program = ProgramQuality(size, "");
    const Quality same_period = ProgramQuality(size, "-g 100");
    std::printf("%-4s ours %7.1f pictures/s, %9lld bytes, %.2f dB\n", size.name, 1 / ours, mine.bytes, mine.psnr);
    if (libav > 0) {
      std::printf("%-4s libavcodec mpeg4 one thread %7.1f pictures/s, speed ratio %.3f\n", size.name, 1 / libav,
                  libav / ours);
      const double zero_copy = times.Best(std::string("ours-zero-copy/") + size.name) / 1e3;
      if (zero_copy > 0) {
        std::printf("%-4s ours on zero-copy input %7.1f pictures/s, speed ratio to libavcodec %.3f\n", size.name,
                    1 / zero_copy, libav / zero_copy);
      }
    }
    for (const auto& [name, q] : {std::pair{"ffmpeg -threads 1 -c:v mpeg4 -bf 0 -qscale:v 4", program},
                                  std::pair{"the same with -g 100", same_period}}) {
      if (q.pictures_per_second <= 0) continue;
      std::printf("%-4s %s %7.1f pictures/s, %9lld bytes, %.2f dB: speed ratio %.3f, bytes ratio %.3f, %+.2f dB\n",
                  size.name, name, q.pictures_per_second, q.bytes, q.psnr, 1 / ours / q.pictures_per_second,
                  double(mine.bytes) / double(q.bytes), mine.psnr - q.psnr);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!MakeInput()) {
    std::printf("ffmpeg could not make the raw pictures: nothing to compare with\n");
    RemoveInput();
    return 0;
  }
  mrv_init_kernels(0);
  mrv_cpu_info cpu;
  std::printf("codec kernels for usable flags 0x%x\n", mrv_cpu_detect(&cpu) ? cpu.usable_flags : 0u);
  for (const Size& size : kSizes) {
    benchmark::RegisterBenchmark((std::string("ours/") + size.name).c_str(), Ours, size, false)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(6);
    benchmark::RegisterBenchmark((std::string("ours-zero-copy/") + size.name).c_str(), Ours, size, true)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(6);
    benchmark::RegisterBenchmark((std::string("libavcodec/") + size.name).c_str(), Libavcodec, size)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(6);
  }
  qzbench::BestTimes times(true);
  qzbench::RunInterleaved(argc, argv, times);
  PrintRatios(times);
  benchmark::Shutdown();
  RemoveInput();
  return 0;
}
