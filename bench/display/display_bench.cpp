// Frames per CPU-second of 64 channels of 352 x 288 on a 1920 x 1080 window,
// drawn from 8 threads: CVideoRender::DrawFrame with captions against the
// display layer's bare StretchRect and Present of the same surfaces.
//
// Each iteration runs 8 threads that draw every channel kRounds times; the
// iteration's time is the process CPU time it took. The goal, 64 channels
// of 25 pictures a second on at most a quarter of one core, is 6400 frames
// per CPU-second.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VideoRender.h"
#include "gfx/d3d9.h"
#include "gfx/window.h"

namespace {

constexpr int kChannels = 64, kThreads = 8, kRounds = 10, kWidth = 352, kHeight = 288;
constexpr double kGoal = 64 * 25 * 4;

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

std::vector<unsigned char> Picture(int channel) {
  std::vector<unsigned char> p(kWidth * kHeight * 2);
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = p[i + 2] = static_cast<unsigned char>(16 + (channel * 3 + i / 704) % 220);
    p[i + 1] = static_cast<unsigned char>(128 + channel);
    p[i + 3] = static_cast<unsigned char>(128 - channel);
  }
  return p;
}

// Runs `draw(channel)` for every channel kRounds times over 8 threads and
// reports the process CPU time as the iteration's time.
void Measure(benchmark::State& state, const std::function<void(int)>& draw, double* framesPerCpuSecond) {
  double cpu = 0;
  long frames = 0;
  for (auto _ : state) {
    const double start = ProcessCpuSeconds();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round)
          for (int ch = t; ch < kChannels; ch += kThreads) draw(ch);
      });
    for (auto& th : threads) th.join();
    const double spent = ProcessCpuSeconds() - start;
    state.SetIterationTime(spent);
    cpu += spent;
    frames += kChannels * kRounds;
  }
  *framesPerCpuSecond = frames / cpu;
  state.counters["frames_per_cpu_s"] = *framesPerCpuSecond;
}

double g_display = 0, g_bare = 0;

// 64 channels of 352 x 288 in the 8 x 8 grid, surfaces made.
bool LayOut(benchmark::State& state, CVideoRender& render) {
  for (int ch = 0; ch < kChannels; ++ch) render.SetVideoSize(kWidth, kHeight, ch);
  render.SetSplitMode(kChannels);
  if (render.CreateSurfaces() == S_OK) return true;
  state.SkipWithError("CreateSurfaces failed");
  return false;
}

void BM_DisplayDrawFrame(benchmark::State& state) {
  gfx::Window window(1920, 1080, nullptr, gfx::Backend::Memory);
  CVideoRender render(&window, 0);
  if (!LayOut(state, render)) return;
  std::vector<std::vector<unsigned char>> pictures;
  std::vector<std::string> captions;
  for (int ch = 0; ch < kChannels; ++ch) {
    pictures.push_back(Picture(ch));
    captions.push_back("CAM " + std::to_string(ch + 1) + " 2024-05-01 12:00:00");
  }
  Measure(state,
          [&](int ch) { render.DrawFrame(pictures[ch].data(), ch, false, captions[ch].c_str(), false); },
          &g_display);
}

// The same surfaces, swap chains and tiles, drawn with nothing but
// StretchRect and Present.
void BM_BareStretchPresent(benchmark::State& state) {
  gfx::Window window(1920, 1080, nullptr, gfx::Backend::Memory);
  CVideoRender render(&window, 0);
  if (!LayOut(state, render)) return;
  gfx::IDirect3DDevice9* device = render.m_pDevice;
  Measure(state,
          [&](int ch) {
            device->StretchRect(render.m_pSurface[ch], nullptr, render.m_pBackBuffer[ch], nullptr,
                                gfx::D3DTEXF_LINEAR);
            render.m_pSwapChain[ch]->Present(nullptr, &render.m_rcTile[ch], nullptr, nullptr,
                                             gfx::D3DPRESENT_DONOTWAIT);
          },
          &g_bare);
}

BENCHMARK(BM_DisplayDrawFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareStretchPresent)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_display > 0 && g_bare > 0) {
    std::printf("display DrawFrame: %.0f frames per CPU-second; bare StretchRect+Present: %.0f\n", g_display, g_bare);
    std::printf("ratio display / bare: %.2f\n", g_display / g_bare);
    std::printf("share of one core for 64 x 25 pictures a second: display %.3f, bare %.3f\n", 64 * 25 / g_display,
                64 * 25 / g_bare);
    std::printf("goal %.0f frames per CPU-second (64 x 25 a second on a quarter core): %s\n", kGoal,
                g_display >= kGoal ? "met" : "not met");
  }
  return 0;
}
