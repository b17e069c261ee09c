// One channel's picture on its way to the window: a 352 x 288 YUY2 picture
// converted and scaled into a 240 x 135 tile (StretchRect, then Present into
// a 1920 x 1080 window), and into the whole 1920 x 1080 window. The peer is
// what a program would do with libyuv alone: YUY2ToARGB, then ARGBScale
// (bilinear). Prints the display's rate as a share of libyuv's.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gfx/d3d9.h"
#include "gfx/window.h"

namespace {

// Both sides start from the same synthetic picture, and only the work per frame is timed. Libyuv
// converts into an ARGB buffer of source size and scales that. Display uploads the picture into a
// YUY2 surface once, then times StretchRect into a swap chain's back buffer of the target size
// plus Present. Collector keeps one real time per benchmark, and main divides libyuv's time by the
// display's for each size.
constexpr int kSrcW = 352, kSrcH = 288;

// Packed YUY2 at two bytes a pixel: even bytes are luma in 16..235, the chroma byte of even pixels
// (U) falls from 200 with x, and that of odd pixels (V) rises from 60 with y.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> p(kSrcW * kSrcH * 2);
  for (int y = 0; y < kSrcH; ++y)
    for (int x = 0; x < kSrcW; ++x) {
      p[(y * kSrcW + x) * 2] = static_cast<uint8_t>(16 + (x + 2 * y) % 220);
      p[(y * kSrcW + x) * 2 + 1] = static_cast<uint8_t>((x % 2) ? 60 + y % 130 : 200 - x % 130);
    }
  return p;
}

void Libyuv(benchmark::State& state, int dw, int dh) {
  // argb is the intermediate at source size, so each iteration pays for a full conversion before
  // the scale.
  std::vector<uint8_t> src = Picture(), argb(kSrcW * kSrcH * 4), dst(static_cast<size_t>(dw) * dh * 4);
  for (auto _ : state) {
    libyuv::YUY2ToARGB(src.data(), kSrcW * 2, argb.data(), kSrcW * 4, kSrcW, kSrcH);
    libyuv::ARGBScale(argb.data(), kSrcW * 4, kSrcW, kSrcH, dst.data(), dw * 4, dw, dh, libyuv::kFilterBilinear);
    // Keeps the scaled output observable so the loop body cannot be dropped.
    benchmark::DoNotOptimize(dst.data());
  }
}

void Display(benchmark::State& state, int dw, int dh) {
  using namespace gfx;
  Window window(1920, 1080, nullptr, Backend::Memory);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  IDirect3DDevice9* device = nullptr;
  d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &window, D3DCREATE_MULTITHREADED, &pp, &device);
  IDirect3DSurface9* surface = nullptr;
  device->CreateOffscreenPlainSurface(kSrcW, kSrcH, D3DFMT_YUY2, D3DPOOL_DEFAULT, &surface, nullptr);
  D3DPRESENT_PARAMETERS cp{};
  cp.Windowed = TRUE;
  cp.BackBufferFormat = D3DFMT_X8R8G8B8;
  cp.BackBufferCount = 1;
  cp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  cp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  cp.BackBufferWidth = static_cast<UINT>(dw);
  cp.BackBufferHeight = static_cast<UINT>(dh);
  IDirect3DSwapChain9* chain = nullptr;
  device->CreateAdditionalSwapChain(&cp, &chain);
  IDirect3DSurface9* back = nullptr;
  chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
  const std::vector<uint8_t> src = Picture();
  D3DLOCKED_RECT lr;
  surface->LockRect(&lr, nullptr, 0);
  // The locked surface's Pitch can be wider than a row of the picture, so the copy goes row by
  // row.
  for (int y = 0; y < kSrcH; ++y)
    std::copy_n(&src[y * kSrcW * 2], kSrcW * 2, static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch);
  surface->UnlockRect();
  // A 240 x 135 tile placed inside the 1920 x 1080 window; a null destination makes Present cover
  // the whole window.
  const RECT tile{482, 272, 482 + dw, 272 + dh};
  const RECT* dest = dw == 1920 ? nullptr : &tile;
  for (auto _ : state) {
    // StretchRect with null rectangles scales the whole 352 x 288 surface onto the whole dw x dh
    // back buffer, and the first failure of either call marks the run as errored and ends its
    // loop.
    if (device->StretchRect(surface, nullptr, back, nullptr, D3DTEXF_LINEAR) != D3D_OK ||
        chain->Present(nullptr, dest, nullptr, nullptr, D3DPRESENT_DONOTWAIT) != D3D_OK) {
      state.SkipWithError("drawing failed");
      break;
    }
  }
  back->Release();
  chain->Release();
  surface->Release();
  device->Release();
  d3d->Release();
}

void BM_LibyuvTile(benchmark::State& s) { Libyuv(s, 240, 135); }
void BM_DisplayTile(benchmark::State& s) { Display(s, 240, 135); }
void BM_LibyuvFullWindow(benchmark::State& s) { Libyuv(s, 1920, 1080); }
void BM_DisplayFullWindow(benchmark::State& s) { Display(s, 1920, 1080); }
BENCHMARK(BM_LibyuvTile);
BENCHMARK(BM_DisplayTile);
BENCHMARK(BM_LibyuvFullWindow);
BENCHMARK(BM_DisplayFullWindow);

// Keeps the real time per iteration of every benchmark (the median when
// runs are repeated) while printing as usual.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string& name = r.run_name.function_name;
      // Once a median is seen for a name, per-repetition runs no longer overwrite it; with no
      // repetitions the last iteration run's time stays.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[name] = r.GetAdjustedRealTime();
        medians[name] = true;
      } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !medians[name]) {
        times[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, bool> medians;
};

}  // namespace

int main(int argc, char** argv) {
  // Without arguments: five interleaved repetitions each, medians compared.
  std::vector<char*> args(argv, argv + argc);
  // Writable arrays because Initialize takes char**; they outlive Initialize since main owns them.
  char repetitions[] = "--benchmark_repetitions=5";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  // The three defaults apply only when no argument at all is given.
  if (argc == 1) args.insert(args.end(), {repetitions, aggregates, interleave});
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* kind : {"Tile", "FullWindow"}) {
    const std::string peer = std::string("BM_Libyuv") + kind, ours = std::string("BM_Display") + kind;
    // Peer time over our time equals our rate over the peer's: libyuv at 2.0 ms and display at 2.5
    // ms give 0.80, exactly the goal.
    if (reporter.times.count(peer) && reporter.times.count(ours) && reporter.times[ours] > 0)
      std::printf("ratio %-10s display rate / libyuv rate = %.2f (goal >= 0.80)\n", kind,
                  reporter.times[peer] / reporter.times[ours]);
  }
  benchmark::Shutdown();
  return 0;
}
