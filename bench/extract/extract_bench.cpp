// Unpacking a 50 MB software set through ExtractRarArchive against the
// `unrar x` program on the same archive, in the same run; prints the ratio
// (unrar's time / ours; 1 or more means as fast as unrar).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "FolderFunctions.h"
#include "RarExtraction.h"
#include "core/file.h"
#include "core/text.h"
#include "ui/scripted.h"

namespace {

// Paths shared by MakeArchive, both benchmarks and main; set once by MakeArchive before any
// benchmark runs.
std::string g_root, g_archive;
// Summed timed seconds and run counts per side, so main can compare average times even if a side
// ran a different number of times.
double g_oursSeconds = 0, g_unrarSeconds = 0;
int g_oursRuns = 0, g_unrarRuns = 0;

// 50 MB in 40 files: half random (stored as is), half repetitive text.
void MakeArchive() {
  char pattern[] = "/tmp/bench-extract-XXXXXX";
  g_root = mkdtemp(pattern);
  std::mt19937 random(1);
  for (int i = 0; i < 40; ++i) {
    // 1250 × 1024 = 1,280,000 bytes per file; 40 files make 51,200,000 bytes.
    std::string data(1250 * 1024, '\0');
    if (i % 2) {
      for (char& c : data) c = static_cast<char>(random());
    } else {
      // Even files repeat the 26-character line, XORed with (j / 4096) & 7 so the text changes
      // every 4096 bytes and cycles through 8 variants.
      for (size_t j = 0; j < data.size(); ++j) data[j] = "DVR setup bench text line\n"[j % 26] ^ ((j / 4096) & 7);
    }
    // i % 5 spreads the files over five folders d0 to d4, eight files each.
    core::CreateDirectories(g_root + "/tree/Setup/dvr/d" + std::to_string(i % 5));
    core::WriteWholeFile(g_root + "/tree/Setup/dvr/d" + std::to_string(i % 5) + "/f" + std::to_string(i), data);
  }
  g_archive = g_root + "/Setup.rar";
  std::string command = "cd '" + g_root + "/tree' && rar a -idq -r '" + g_archive + "' Setup";
  // A failure is only reported; the missing archive then makes every run of both benchmarks skip
  // with an error.
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "rar failed\n");
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ExtractRarArchive(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = g_root + "/ours/";
    // Removes the previous iteration's output so each extraction writes into an empty folder; this
    // setup is outside the timed span.
    DeleteFolderTree(core::Utf8ToUtf16(out));
    core::CreateDirectory(out);
    auto start = std::chrono::steady_clock::now();
    int ok = ExtractRarArchive(core::Utf8ToUtf16(g_archive).c_str(), core::Utf8ToUtf16(out).c_str());
    g_oursSeconds += Seconds(start);
    ++g_oursRuns;
    if (!ok) state.SkipWithError("extraction failed");
  }
}

void BM_UnrarProgram(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = g_root + "/unrar/";
    DeleteFolderTree(core::Utf8ToUtf16(out));
    core::CreateDirectory(out);
    std::string command = "unrar x -idq -y '" + g_archive + "' '" + out + "'";
    auto start = std::chrono::steady_clock::now();
    // The timed span includes starting the shell and the unrar process.
    int rc = std::system(command.c_str());
    g_unrarSeconds += Seconds(start);
    ++g_unrarRuns;
    if (rc != 0) state.SkipWithError("unrar failed");
  }
}

// Five fixed iterations per side; the shared counters, not the library's own timing, feed the
// ratio.
BENCHMARK(BM_ExtractRarArchive)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnrarProgram)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  ui::ScriptedBackend backend;  // no dialogs: failures would only be recorded
  ui::SetBackend(&backend);
  MakeArchive();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both counts must be nonzero, or the averages would divide by zero, for example when a filter
  // skips one benchmark.
  if (g_oursRuns && g_unrarRuns) {
    // Example: unrar averaging 2.0 s and ours 2.5 s gives 0.80.
    double ratio = (g_unrarSeconds / g_unrarRuns) / (g_oursSeconds / g_oursRuns);
    std::printf("extract ratio (unrar x time / ExtractRarArchive time): %.2f (goal >= 0.9)\n", ratio);
  }
  DeleteFolderTree(core::Utf8ToUtf16(g_root));
  ui::SetBackend(nullptr);
  return 0;
}
